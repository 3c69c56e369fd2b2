# orvane-sword with no arguments says what it expects on one line of
# standard error and exits 1.
execute_process(COMMAND ${PROGRAM}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, expected 1")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected standard output: ${out}")
endif()
if(NOT err STREQUAL "orvane-sword: Expected dump or convert\n")
  message(FATAL_ERROR "unexpected standard error: ${err}")
endif()
