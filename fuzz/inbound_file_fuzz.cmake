# The whole inbound conversion of an arbitrary text message file into an
# in-memory envelope.
zel_fuzz(fuzz_inbound_file ${CMAKE_CURRENT_SOURCE_DIR}/inbound_file_fuzz.cpp zelincore)
