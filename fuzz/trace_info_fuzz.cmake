# The trace-info block readers take blocks from message properties that
# came from outside (PR_GATEWAY_TRACE_INFO, PR_GATEWAY_INTERNAL_TRACE_INFO).
zel_fuzz(fuzz_trace_info ${CMAKE_CURRENT_SOURCE_DIR}/trace_info_fuzz.cpp zeltraceinfo)
