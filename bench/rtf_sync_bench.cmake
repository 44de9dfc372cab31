# Text-to-RTF and RTF/body synchronisation throughput.
add_executable(rtf_sync_bench ${CMAKE_CURRENT_SOURCE_DIR}/rtf_sync_bench.cpp)
target_link_libraries(rtf_sync_bench PRIVATE zelrtf zelplatform benchmark::benchmark)
