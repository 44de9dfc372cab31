# The settings block reader takes the gateway's Extension-Data value from
# the directory.
zel_fuzz(fuzz_settings_block ${CMAKE_CURRENT_SOURCE_DIR}/settings_block_fuzz.cpp zelsettingsblock)
