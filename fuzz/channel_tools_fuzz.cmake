# MLOPEN and MLCLOSE as they are started: the command line, the settings
# file and the post office's MASTER.GLB and service files.
zel_fuzz(fuzz_channel_tools ${CMAKE_CURRENT_SOURCE_DIR}/channel_tools_fuzz.cpp mlchannel_core)
