# The RTF-to-text reader over arbitrary PR_RTF_COMPRESSED data.
zel_fuzz(fuzz_rtf_to_text ${CMAKE_CURRENT_SOURCE_DIR}/rtf_to_text_fuzz.cpp zelrtf)
