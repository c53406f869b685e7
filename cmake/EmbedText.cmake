# dravlen_embed_texts(<headers-var> <generated-dir> <namespace> <file>=<identifier> ...)
# For each source file of the calling folder, a generated header under
# <generated-dir>/<this folder's path>/<stem>_js.hpp holding its text as `<namespace>::<identifier>`
# (see embed_text.cmake). The headers' paths are returned in <headers-var>.
function(dravlen_embed_texts out_var gen_dir namespace)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(headers "")
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 file)
    list(GET pair 1 name)
    get_filename_component(stem ${file} NAME_WE)
    set(header ${gen_dir}/${rel}/${stem}_js.hpp)
    add_custom_command(
      OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/${file} -DOUTPUT=${header}
              -DNAME=${name} -DNAMESPACE=${namespace} -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
      COMMENT "Embedding ${file}"
      VERBATIM)
    list(APPEND headers ${header})
  endforeach()
  set(${out_var} ${headers} PARENT_SCOPE)
endfunction()
