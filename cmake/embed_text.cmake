# cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<identifier> -DNAMESPACE=<ns> -P embed_text.cmake
# Writes a header holding the file's text as a std::string_view, so the scripts stay real .js
# files that editors, linters and tests can read, and the binary carries them without a file.
file(READ "${INPUT}" text)
set(delim "djs_embed")
string(FIND "${text}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )${delim}\"")
endif()
set(out "#pragma once\n// Generated from ${INPUT}; edit that file.\n\n#include <string_view>\n\n")
string(APPEND out "namespace ${NAMESPACE} {\n\ninline constexpr std::string_view ${NAME} = R\"${delim}(${text})${delim}\";\n\n}\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL out)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${out}")
