# Runs TOOL with ARGUMENT (and the space-separated EXTRA arguments, when given) and fails unless it
# exits with 0 and its output equals the file GOLDEN.
separate_arguments(extra UNIX_COMMAND "${EXTRA}")
execute_process(COMMAND ${TOOL} ${ARGUMENT} ${extra} OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} ${ARGUMENT} exited with ${status}")
endif()
file(READ ${GOLDEN} golden)
if(NOT output STREQUAL golden)
  message(FATAL_ERROR "The output of ${TOOL} ${ARGUMENT} differs from ${GOLDEN}:\n${output}")
endif()
