# ZEL3ESET's answer files: written by whoever scripts a setup run.
zel_fuzz(fuzz_setup_answers ${CMAKE_CURRENT_SOURCE_DIR}/setup_answers_fuzz.cpp zelsetup)
