# zel_out over MTS-OUT messages with arbitrary property values.
zel_fuzz(fuzz_zel_out ${CMAKE_CURRENT_SOURCE_DIR}/zel_out_fuzz.cpp zeloutcore)
