# Messages per second through the running gateway each way, with 1 to 8
# pool threads, beside a plain copy of the same files.
add_executable(gateway_flow_bench ${CMAKE_CURRENT_SOURCE_DIR}/gateway_flow_bench.cpp
                                  ${CMAKE_SOURCE_DIR}/gateway/e2e/gateway_install.cpp)
target_link_libraries(gateway_flow_bench PRIVATE zelgateway zelexchinst zeladmin zelmtadesc zelplatform
                                                 benchmark::benchmark)
target_compile_definitions(gateway_flow_bench PRIVATE ZEL_BINDIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(gateway_flow_bench ZEL3EAPI zel_in zel_out zelsc zelsvc zelexchange)
