# Compressed RTF against zlib (deflate level 1, inflate) on the same inputs;
# zlib is needed for this benchmark only.
if(ZLIB_FOUND)
  add_executable(rtf_zlib_bench ${CMAKE_CURRENT_SOURCE_DIR}/rtf_zlib_bench.cpp)
  target_link_libraries(rtf_zlib_bench PRIVATE zelrtf zelplatform ZLIB::ZLIB)
else()
  message(STATUS "zlib not found: rtf_zlib_bench is not built")
endif()
