# RTF-to-text reader throughput on generated stored documents.
add_executable(rtf_text_bench ${CMAKE_CURRENT_SOURCE_DIR}/rtf_text_bench.cpp)
target_link_libraries(rtf_text_bench PRIVATE zelrtf zelplatform benchmark::benchmark)
