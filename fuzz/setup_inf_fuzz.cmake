# The setup INF reader over arbitrary files: zel3eset.inf comes with the
# installation media and can be edited.
zel_fuzz(fuzz_setup_inf ${CMAKE_CURRENT_SOURCE_DIR}/setup_inf_fuzz.cpp)
