# The distribution's hardening for optimised Linux builds: what Debian builds its own packages with
# (stack protector, fortified libc calls, format checks, full RELRO with immediate binding; PIE is
# the compiler's default), read from dpkg-buildflags so it follows the distribution rather than a
# copy of its list. Debug builds go without: fortified calls need optimisation, and glibc warns
# (an error with -Werror) when asked for them at -O0. Sanitizer builds have their own
# instrumentation; Windows builds have their own linker options.
option(DRAVLEN_HARDENING "Build with the distribution's hardening flags (optimised Linux builds)" ON)
if(NOT DRAVLEN_HARDENING OR WIN32 OR DRAVLEN_SANITIZE OR DRAVLEN_SANITIZE_THREAD
   OR CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_BUILD_TYPE STREQUAL "")
  return()
endif()

find_program(DRAVLEN_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DRAVLEN_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) gives the hardening flags; install it or "
                      "configure with -DDRAVLEN_HARDENING=OFF")
endif()

function(_dravlen_buildflags name out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DRAVLEN_DPKG_BUILDFLAGS} --get ${name}
                  OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${name} failed")
  endif()
  separate_arguments(_flags UNIX_COMMAND "${_flags}")
  set(${out} ${_flags} PARENT_SCOPE)
endfunction()

# Only the hardening and the format checks: optimisation and debug information stay the build
# type's, and the file-prefix map, which names the folder dpkg-buildflags ran in, is the build's own.
_dravlen_buildflags(CPPFLAGS _cpp)
_dravlen_buildflags(CXXFLAGS _cxx)
_dravlen_buildflags(LDFLAGS _ld)
set(_compile "")
foreach(flag IN LISTS _cpp _cxx)
  if(flag MATCHES "^-D_FORTIFY_SOURCE=|^-fstack-protector|^-fstack-clash-protection$|^-fcf-protection|^-Wformat|^-Werror=format-security$")
    list(APPEND _compile ${flag})
  endif()
endforeach()
list(REMOVE_DUPLICATES _compile)
set(_link "")
foreach(flag IN LISTS _ld)
  if(flag MATCHES "^-Wl,-z,(relro|now)$|^-pie$")
    list(APPEND _link ${flag})
  endif()
endforeach()
if(NOT _compile MATCHES "_FORTIFY_SOURCE" OR NOT _link MATCHES "now")
  message(FATAL_ERROR "dpkg-buildflags gave no fortify or bind-now flags (${_cpp} ${_cxx} ${_ld})")
endif()
add_compile_options(${_compile})
add_link_options(${_link})
message(STATUS "Hardening: ${_compile} ${_link}")
