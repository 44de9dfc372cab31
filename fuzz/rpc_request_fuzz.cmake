# The System Attendant stand-in decodes the PDUs and stub data that arrive
# on its socket.
zel_fuzz(fuzz_rpc_request ${CMAKE_CURRENT_SOURCE_DIR}/rpc_request_fuzz.cpp)
