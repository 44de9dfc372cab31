# Compressing Write of CRtfCompressedStream against the former compressor.
zel_fuzz(fuzz_rtf_compress ${CMAKE_CURRENT_SOURCE_DIR}/rtf_compress_fuzz.cpp zelrtf)
target_sources(fuzz_rtf_compress PRIVATE ${CMAKE_SOURCE_DIR}/rtf/tests/reference_compressor.cpp)
