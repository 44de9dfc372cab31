# Setup reads the version resource out of the files in its source folder.
zel_fuzz(fuzz_version_info ${CMAKE_CURRENT_SOURCE_DIR}/version_info_fuzz.cpp)
