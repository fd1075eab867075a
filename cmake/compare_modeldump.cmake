# Runs modeldump --callbacks on MODEL and fails unless its output equals the file GOLDEN.
execute_process(COMMAND ${MODELDUMP} --callbacks ${MODEL} OUTPUT_VARIABLE trace RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "modeldump --callbacks ${MODEL} exited with ${status}")
endif()
file(READ ${GOLDEN} golden)
if(NOT trace STREQUAL golden)
  message(FATAL_ERROR "modeldump's trace of ${MODEL} differs from ${GOLDEN}:\n${trace}")
endif()
