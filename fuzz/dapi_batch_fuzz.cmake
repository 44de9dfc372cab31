# The directory's batch import over arbitrary import files, and the export
# of what it made.
zel_fuzz(fuzz_dapi_batch ${CMAKE_CURRENT_SOURCE_DIR}/dapi_batch_fuzz.cpp)
