# The synchronisation and the merge writer read RTF that came from outside
# (TNEF bodies of inbound messages) and rewrite it.
zel_fuzz(fuzz_rtf_sync ${CMAKE_CURRENT_SOURCE_DIR}/rtf_sync_fuzz.cpp zelrtf)
