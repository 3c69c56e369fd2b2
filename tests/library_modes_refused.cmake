# tavrell-orvane with the documents library's modes as its first argument
# (a library that is not built yet) says so on one line of standard error and
# exits 1, without opening a window (no display is given).
foreach(mode --library-index --document-reader)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
      ${PROGRAM} ${mode} a b
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${mode}: exit status ${status}, expected 1")
  endif()
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "${mode}: unexpected standard output: ${out}")
  endif()
  set(expected "The documents library is not available in this version, so ${mode} cannot run\n")
  if(NOT err STREQUAL expected)
    message(FATAL_ERROR "${mode}: unexpected standard error: ${err}")
  endif()
endforeach()
