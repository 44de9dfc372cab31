# zel_in: conversions per second of a typical IPM file, one and eight threads.
add_executable(inbound_bench ${CMAKE_CURRENT_SOURCE_DIR}/inbound_bench.cpp)
target_link_libraries(inbound_bench PRIVATE zelincore zelplatform benchmark::benchmark benchmark::benchmark_main)
