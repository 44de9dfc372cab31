# The inbound header reader over arbitrary text message files.
zel_fuzz(fuzz_inbound_header ${CMAKE_CURRENT_SOURCE_DIR}/inbound_header_fuzz.cpp zelincore)
