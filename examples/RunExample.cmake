# cmake -DATOV=... -DSOURCE=NAME.tov -DEXPECTED=NAME.out -P RunExample.cmake
execute_process(COMMAND ${ATOV} run ${SOURCE} --timeout 30
  OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "atov run ${SOURCE} exited with ${status}\n${errors}")
endif()
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output of ${SOURCE} differs\n--- expected\n${expected}\n--- actual\n${actual}\n${errors}")
endif()
