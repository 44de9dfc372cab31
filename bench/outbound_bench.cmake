# Outbound conversions per second: a typical IPM and a report.
add_executable(outbound_bench ${CMAKE_CURRENT_SOURCE_DIR}/outbound_bench.cpp)
target_link_libraries(outbound_bench PRIVATE zeloutcore zelplatform benchmark::benchmark benchmark::benchmark_main)
