# MLSESS's list files from outside: DIR_SYNC.TMP records and ZAVID.INI sections.
zel_fuzz(fuzz_msmail_lists msmail_lists_fuzz.cpp mlsess_core)
