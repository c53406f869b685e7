# Everything the shell fixes at build time lives here and reaches the code through one generated
# header, <dravlen/build_config.hpp>. Tests and the demo build variants by overriding the cache
# variables (for example regions that point at loopback servers).

set(DRAVLEN_PRODUCT_NAME "DRAVLEN")
set(DRAVLEN_VERSION "1.0.0" CACHE STRING
    "Release version, a semantic version; the release tool sets it, tests build a newer release of the same sources")
# The updater orders versions by semver precedence and the installers name their files after it, so
# anything else would make a release that never updates or cannot be packaged.
if(NOT DRAVLEN_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")
  message(FATAL_ERROR "DRAVLEN_VERSION '${DRAVLEN_VERSION}' is not a semantic version (for example 1.0.1 or 1.1.0-rc.1)")
endif()
set(DRAVLEN_DESCRIPTION "DRAVLEN agent desktop app")
set(DRAVLEN_APP_ID "com.dravlen.desktop" CACHE STRING "Reverse-domain application identifier")
set(DRAVLEN_REGIONS "intl=https://app.dravlen.com" CACHE STRING
    "Built-in data regions: a semicolon-separated list of id=url entries, first one is the primary")
set(DRAVLEN_UPDATE_ENDPOINT "https://dravlen.com/downloads/desktop/latest.json" CACHE STRING
    "Release manifest URL asked at every start")
set(DRAVLEN_UPDATE_PUBKEY_FILE ${CMAKE_SOURCE_DIR}/cmake/update-key.pub CACHE FILEPATH
    "Minisign public-key file (text form) whose base64 the program carries")
file(READ ${DRAVLEN_UPDATE_PUBKEY_FILE} _dravlen_default_pubkey_file)
string(REGEX MATCH "[^\n]+\n[^\n]+" _dravlen_default_pubkey_file "${_dravlen_default_pubkey_file}")
string(APPEND _dravlen_default_pubkey_file "\n")
set(DRAVLEN_UPDATE_PUBKEY "" CACHE STRING
    "Minisign public key (base64 of the public-key file, 152 characters); empty means DRAVLEN_UPDATE_PUBKEY_FILE")
set(DRAVLEN_UPDATE_ALLOW_HTTP OFF CACHE BOOL "Test builds only: let the updater use plain http")
set(DRAVLEN_UPDATE_CA_FILE "" CACHE FILEPATH "Test builds only: extra CA bundle the updater trusts")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${DRAVLEN_UPDATE_PUBKEY_FILE}
  ${CMAKE_SOURCE_DIR}/capabilities/local.json
  ${CMAKE_SOURCE_DIR}/capabilities/remote.json.in
  ${CMAKE_SOURCE_DIR}/cmake/build_config.hpp.in
  ${CMAKE_SOURCE_DIR}/cmake/version.cpp.in)

# The committed key file is the minisign text form; the program carries its base64 form.
if(DRAVLEN_UPDATE_PUBKEY STREQUAL "")
  file(WRITE ${CMAKE_BINARY_DIR}/generated/update-key.pub.txt "${_dravlen_default_pubkey_file}")
  execute_process(COMMAND base64 -w0 ${CMAKE_BINARY_DIR}/generated/update-key.pub.txt
                  OUTPUT_VARIABLE _dravlen_pubkey RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "base64 of cmake/update-key.pub failed")
  endif()
else()
  set(_dravlen_pubkey "${DRAVLEN_UPDATE_PUBKEY}")
endif()
string(STRIP "${_dravlen_pubkey}" DRAVLEN_UPDATE_PUBKEY_B64)

# Regions: validate the shape here so a typo fails the configure step, not the running shell.
set(DRAVLEN_REGION_INITIALISERS "")
set(DRAVLEN_FIRST_REGION_URL "")
foreach(entry IN LISTS DRAVLEN_REGIONS)
  string(FIND "${entry}" "=" eq)
  if(eq LESS 1)
    message(FATAL_ERROR "DRAVLEN_REGIONS entry '${entry}' is not of the form id=url")
  endif()
  string(SUBSTRING "${entry}" 0 ${eq} rid)
  math(EXPR after "${eq} + 1")
  string(SUBSTRING "${entry}" ${after} -1 rurl)
  string(APPEND DRAVLEN_REGION_INITIALISERS "    {R\"dravlen(${rid})dravlen\", R\"dravlen(${rurl})dravlen\"},\n")
  if(DRAVLEN_FIRST_REGION_URL STREQUAL "")
    string(STRIP "${rurl}" DRAVLEN_FIRST_REGION_URL)
    string(REGEX REPLACE "/+$" "" DRAVLEN_FIRST_REGION_URL "${DRAVLEN_FIRST_REGION_URL}")
  endif()
endforeach()
if(DRAVLEN_REGION_INITIALISERS STREQUAL "")
  message(FATAL_ERROR "DRAVLEN_REGIONS must name at least one region")
endif()

if(DRAVLEN_UPDATE_ALLOW_HTTP)
  set(DRAVLEN_UPDATE_ALLOW_HTTP_CXX true)
else()
  set(DRAVLEN_UPDATE_ALLOW_HTTP_CXX false)
endif()

# The remote capability names the primary region's workbench; the file is produced per build.
configure_file(${CMAKE_SOURCE_DIR}/capabilities/remote.json.in
               ${CMAKE_BINARY_DIR}/generated/capabilities/remote.json @ONLY)
file(READ ${CMAKE_BINARY_DIR}/generated/capabilities/remote.json DRAVLEN_CAPABILITY_REMOTE)
file(READ ${CMAKE_SOURCE_DIR}/capabilities/local.json DRAVLEN_CAPABILITY_LOCAL)

# WebView2 cannot serve a scheme of the program's own: it answers requests for an http origin.
if(DRAVLEN_BACKEND STREQUAL "win32")
  set(DRAVLEN_ASSET_SCHEME http)
else()
  set(DRAVLEN_ASSET_SCHEME dravlen-app)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.hpp.in
               ${CMAKE_BINARY_DIR}/generated/dravlen/build_config.hpp @ONLY)

# The version's own translation unit (see build_config.hpp.in). A build may make more than one:
# the update test links the same objects with a newer version for its second release.
function(dravlen_version_source version out)
  set(DRAVLEN_VERSION "${version}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.cpp.in ${out} @ONLY)
endfunction()
dravlen_version_source("${DRAVLEN_VERSION}" ${CMAKE_BINARY_DIR}/generated/dravlen/version.cpp)
# Alone in its library, which the shell library links: a program that links an object of its own
# defining the version (another version of the same build) takes that one, never this archive's.
add_library(dravlen_version STATIC ${CMAKE_BINARY_DIR}/generated/dravlen/version.cpp)
target_link_libraries(dravlen_version PRIVATE dravlen_flags)
