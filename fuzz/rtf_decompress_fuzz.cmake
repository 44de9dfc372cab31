# Decompressing read of CRtfCompressedStream over arbitrary bytes.
zel_fuzz(fuzz_rtf_decompress ${CMAKE_CURRENT_SOURCE_DIR}/rtf_decompress_fuzz.cpp zelrtf)
