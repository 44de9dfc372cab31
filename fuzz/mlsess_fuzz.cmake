# MLSESS as it is started: its command line, its settings file and UNIX.ICV
# as read from disk, and the names of the files it finds in OUT.
zel_fuzz(fuzz_mlsess ${CMAKE_CURRENT_SOURCE_DIR}/mlsess_fuzz.cpp mlsess_core)
