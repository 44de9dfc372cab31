# The check of a directory import file that the switch delivers.
zel_fuzz(fuzz_directory_import ${CMAKE_CURRENT_SOURCE_DIR}/directory_import_fuzz.cpp zelgateway)
