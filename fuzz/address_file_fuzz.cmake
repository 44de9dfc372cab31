# The address file ZEL.ADR as a whole file, as MLDSYNC reads it and the
# editors write it.
zel_fuzz(fuzz_address_file ${CMAKE_CURRENT_SOURCE_DIR}/address_file_fuzz.cpp zeladdress)
