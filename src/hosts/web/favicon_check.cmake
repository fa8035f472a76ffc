# cmake -DBUILDER=web-favicon -DCOMMITTED=site/favicon.png -DOUTPUT=favicon.png -P favicon_check.cmake
# Fails when the committed favicon is not what the builder makes of the logo picture now.
execute_process(COMMAND ${BUILDER} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "web-favicon failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is out of date: build web-favicon and run it with that path")
endif()
