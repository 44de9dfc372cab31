# Messages per second through the running gateway each way, with 1 to 8
# pool threads, beside a plain copy of the same files.
add_executable(gateway_flow_bench ${CMAKE_CURRENT_SOURCE_DIR}/gateway_flow_bench.cpp)
target_link_libraries(gateway_flow_bench PRIVATE zel_e2e_install zelmtadesc zelplatform
                                                 benchmark::benchmark)
add_dependencies(gateway_flow_bench ZEL3EAPI zel_in zel_out zelsc zelsvc zelsa zelexchange zel_setup_folder)
