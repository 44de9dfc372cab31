# zelmta's reader of message descriptions, which a person or a test writes.
zel_fuzz(fuzz_mta_description ${CMAKE_CURRENT_SOURCE_DIR}/mta_description_fuzz.cpp zelmtadesc)
