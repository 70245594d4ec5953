# Draws every image again into SCRATCH with GENERATOR and compares each file
# with the build's copy in REFERENCE, for each id in IDS
# (comma-separated).
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${GENERATOR} ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kv-artwork failed: ${status}")
endif()
string(REPLACE "," ";" ids "${IDS}")
foreach(id IN LISTS ids)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE}/${id}.png ${SCRATCH}/${id}.png
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${id}.png differs when drawn again")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
