# The installation library reads the files the directory's batch export
# writes.
zel_fuzz(fuzz_export_file ${CMAKE_CURRENT_SOURCE_DIR}/export_file_fuzz.cpp zelexchinst)
