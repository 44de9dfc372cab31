# The TNEF reader takes the TNEF section of inbound text message files,
# written by peers.
zel_fuzz(fuzz_tnef ${CMAKE_CURRENT_SOURCE_DIR}/tnef_fuzz.cpp)
