# Small helpers shared by every folder's CMakeLists.

# Real files from outside the kit. The tests that read them take the folder
# from $ZEL_TESTDATA when set, else from here; without it they are skipped
# (testsupport/testdata.h), and under CI=true they fail.
set(ZEL_TESTDATA ${CMAKE_SOURCE_DIR}/../shared/testdata CACHE PATH "Test files from outside the project")
if(NOT IS_DIRECTORY ${ZEL_TESTDATA})
  message(STATUS "Test data folder ${ZEL_TESTDATA} is absent: the tests that read it will be skipped (under CI=true they fail)")
endif()

# zel_test(NAME SOURCES... [LIBS libs...]): one GoogleTest program, one CTest entry.
# Each test runs in a machine folder of its own, so tests never share registry,
# store or drive state.
function(zel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zelplatform GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ZEL_TESTDATA="${ZEL_TESTDATA}"
                                             ZEL_BINDIR="${CMAKE_BINARY_DIR}/bin")
  set(machine ${CMAKE_BINARY_DIR}/test-machines/${name})
  # Every run starts from an empty machine folder: nothing a previous run
  # left in the registry, the store or the drives decides a result.
  add_test(NAME ${name} COMMAND sh -c "rm -rf \"$ZEL_MACHINE\" && exec \"$0\"" $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ZEL_MACHINE=${machine}"
    TIMEOUT 300)
endfunction()
