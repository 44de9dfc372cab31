# The command lines of the platform's registry and event log tools.
zel_fuzz(fuzz_platform_tools ${CMAKE_CURRENT_SOURCE_DIR}/platform_tools_fuzz.cpp)
target_sources(fuzz_platform_tools PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tools/zelreg_entry.cpp
                                           ${CMAKE_CURRENT_SOURCE_DIR}/tools/zelevents_entry.cpp)
