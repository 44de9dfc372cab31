# The address file ZEL.ADR, written by editors and read by MLDSYNC.
zel_fuzz(fuzz_msmail_address msmail_address_fuzz.cpp zeladdress)
