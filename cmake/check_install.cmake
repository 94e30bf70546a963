# Installs the build tree into a scratch prefix and checks that it is a door directory
# that works: every file in place, and the installed door finds its own files there.
# Usage: cmake -DBUILD_DIR=<build> -DSCRATCH=<dir> -P check_install.cmake

file(REMOVE_RECURSE ${SCRATCH})
set(door ${SCRATCH}/door)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${door}
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

foreach(name chatdoor timeedit make_board chatdoor-check door32-run.sh door-nodes.sh)
  if(NOT EXISTS ${door}/${name} OR IS_DIRECTORY ${door}/${name})
    message(FATAL_ERROR "missing program ${name}")
  endif()
  execute_process(COMMAND test -x ${door}/${name} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} is not executable")
  endif()
endforeach()
foreach(name TOVAK.CFG CHAT.ANS TOVAK.ANS notavail.ans notime.ans)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                          ${CMAKE_CURRENT_LIST_DIR}/../sample/door/${name} ${door}/${name}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} missing or not the sample's")
  endif()
endforeach()
if(EXISTS ${door}/.gitattributes)
  message(FATAL_ERROR "the repository's .gitattributes was installed")
endif()

# The checker beside the door checks its own directory, the installed sample.
execute_process(COMMAND ${door}/chatdoor-check OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed chatdoor-check did not pass the installed sample: ${rc}\n${out}${err}")
endif()

# Without a line driver the door stops after its start-up findings, which name the
# files it found: they must be the installed ones.
execute_process(COMMAND ${door}/make_board ${SCRATCH}/board --name "Erika Muster"
                        --handle Erika --baud 38400
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed make_board failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=FOSSIL --unset=DOOR_CONSOLE
                        RA=${SCRATCH}/board ${door}/chatdoor
                WORKING_DIRECTORY ${SCRATCH}
                INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
foreach(want "${door}/TOVAK.CFG gefunden" "${door}/CHAT.ANS gefunden"
             "${door}/TOVAK.ANS gefunden" "Homepath=${door}/" "Fossil nicht gefunden")
  string(FIND "${out}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "installed chatdoor did not report \"${want}\":\n${out}${err}")
  endif()
endforeach()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed chatdoor ended with ${rc}, not 0")
endif()
file(REMOVE_RECURSE ${SCRATCH})
