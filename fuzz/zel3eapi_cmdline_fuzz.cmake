# The gateway service program's arguments (console mode and service name).
zel_fuzz(fuzz_zel3eapi_cmdline ${CMAKE_CURRENT_SOURCE_DIR}/zel3eapi_cmdline_fuzz.cpp zelgateway)
