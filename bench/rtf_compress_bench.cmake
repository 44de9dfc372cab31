# Compressed RTF: compression and decompression speed on generated RTF.
add_executable(rtf_compress_bench ${CMAKE_CURRENT_SOURCE_DIR}/rtf_compress_bench.cpp)
target_link_libraries(rtf_compress_bench PRIVATE zelrtf zelplatform benchmark::benchmark benchmark::benchmark_main)
