# Configures the probe project in a fresh folder, so the restore itself runs, not a cached result.
file(REMOVE_RECURSE "${PROBE_BINARY}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${PROBE_SOURCE} -B ${PROBE_BINARY}
          -DSDK_MODULE=${SDK_MODULE} -DDRAVLEN_WEBVIEW2_VERSION=${SDK_VERSION}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Configuring with the SDK in '${PROBE_BINARY}' failed:\n${out}")
endif()
file(REMOVE_RECURSE "${PROBE_BINARY}")
