# MLDSYNC as it is started: its command line over ZEL.ADR and UNIX.ICV.
zel_fuzz(fuzz_mldsync ${CMAKE_CURRENT_SOURCE_DIR}/mldsync_fuzz.cpp mldsync_core)
