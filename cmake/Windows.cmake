# The Windows cross build (cmake --preset windows): the third-party libraries built from Debian's
# source packages into the build folder, pkg-config and find_package pointed at them only, and Wine as
# the emulator that runs the build's generators and every test program.
if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "The Windows build is a cross build: use the windows preset (mingw-w64 toolchain)")
endif()

set(DRAVLEN_WIN_THIRD_PARTY ${CMAKE_BINARY_DIR}/third_party CACHE PATH
    "Where the Windows build's third-party libraries are built and installed")
set(_prefix ${DRAVLEN_WIN_THIRD_PARTY}/prefix)

option(DRAVLEN_WIN_THIRD_PARTY_BUILD "Build missing third-party libraries at configure time (OFF: use the prefix as it is)" ON)

# Built once per build folder (the script skips what is present); the first configure takes a few
# minutes.
if(DRAVLEN_WIN_THIRD_PARTY_BUILD)
  message(STATUS "Third-party libraries for Windows in ${DRAVLEN_WIN_THIRD_PARTY}")
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/tools/win-thirdparty.sh ${DRAVLEN_WIN_THIRD_PARTY}
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Building the third-party libraries for Windows failed (see above)")
  endif()
endif()

list(APPEND CMAKE_FIND_ROOT_PATH ${_prefix})
set(ENV{PKG_CONFIG_LIBDIR} ${_prefix}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

find_program(DRAVLEN_WINE64 wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(DRAVLEN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "The private Wine prefix the test programs run in")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-run.sh ${DRAVLEN_WINE_PREFIX} ${DRAVLEN_WINE64})
# The prefix is made once per build folder, here, so that no build step or test waits for it.
execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "Wine could not make its prefix in ${DRAVLEN_WINE_PREFIX}")
endif()

# Paths compiled into the tests as text are read by Windows programs: Wine shows the build machine's
# root as drive Z:.
set(DRAVLEN_TEST_PATH_PREFIX "Z:")

include(${CMAKE_CURRENT_LIST_DIR}/WebView2Sdk.cmake)
