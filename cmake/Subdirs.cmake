# dravlen_add_gtest(<name> LABEL <unit|conformance|e2e> SOURCES ... LIBS ...)
# One executable per area; every TEST() in it becomes its own CTest case.
function(dravlen_add_gtest name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE dravlen_flags ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    DRAVLEN_SOURCE_DIR="${DRAVLEN_TEST_PATH_PREFIX}${CMAKE_SOURCE_DIR}"
    DRAVLEN_BINARY_DIR="${DRAVLEN_TEST_PATH_PREFIX}${CMAKE_BINARY_DIR}")
  # A parameterised case is named by its name generator alone: the printed parameter would be the
  # object's bytes for a struct, which differ from build to build.
  if(WIN32)
    # Under Wine each test program starts slower, the more so on a busy machine.
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS ${T_LABEL} FIXTURES_REQUIRED wine DISCOVERY_TIMEOUT 300)
  else()
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS ${T_LABEL} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
