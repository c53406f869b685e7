# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model), every runtime library
# linked statically so that a test program runs under Wine (or on Windows) as one file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DRAVLEN_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DRAVLEN_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRAVLEN_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${DRAVLEN_MINGW_HOST}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Libraries and headers come from the cross sysroot and from the third-party prefix that
# cmake/Windows.cmake builds; programs (generators, pkg-config, minisign) from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${DRAVLEN_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
