# Runs a table generator and compares what it writes with the tables checked in.
#   -DGEN=<program> -DMODE=folder|stdout -DOUT=<scratch folder> -DSRC=<src/kernels>
#   -DFILES=<names separated by ;>
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
if(MODE STREQUAL "folder")
  execute_process(COMMAND ${GEN} ${OUT} RESULT_VARIABLE rc)
else()
  list(GET FILES 0 _only)
  execute_process(COMMAND ${GEN} OUTPUT_FILE ${OUT}/${_only} RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GEN} failed: ${rc}")
endif()
foreach(f ${FILES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${f} ${SRC}/${f}
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${SRC}/${f} differs from what ${GEN} writes")
  endif()
endforeach()
