# Runs a table generator and compares what it writes with the tables checked in.
#   -DGEN=<program> -DMODE=folder|stdout -DOUT=<scratch folder> -DSRC=<folder of the tables>
#   -DFILES=<names separated by ;>
#   -DRUNNER=<interpreter of a script generator> (optional)
#   -DNEEDS=<input folder the generator reads> (optional: without it the check is skipped, and
#   says "not installed")
if(NEEDS AND NOT EXISTS ${NEEDS})
  message("skipped: ${NEEDS} is not installed, so ${GEN} cannot run")
  return()
endif()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
if(MODE STREQUAL "folder")
  execute_process(COMMAND ${RUNNER} ${GEN} ${OUT} RESULT_VARIABLE rc)
else()
  list(GET FILES 0 _only)
  execute_process(COMMAND ${RUNNER} ${GEN} OUTPUT_FILE ${OUT}/${_only} RESULT_VARIABLE rc)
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
