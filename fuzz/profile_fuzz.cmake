# The profile file calls over arbitrary INI files (RURIZ.INI, ZAVID.INI and
# the other settings files are written by hand or by other programs).
zel_fuzz(fuzz_profile ${CMAKE_CURRENT_SOURCE_DIR}/profile_fuzz.cpp)
