# Builds the Debian package from the build tree and checks it: the manual pages, the
# copyright and the changelog are in it, and lintian reports no error.
# Usage: cmake -DBUILD_DIR=<build> -DOUT=<dir> -DLINTIAN=<lintian> -P check_package.cmake

if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed (scripts/common.sh installs it)")
endif()
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${OUT}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${rc}\n${out}${err}")
endif()
file(GLOB package ${OUT}/tovak-chat_*.deb)
if(NOT package)
  message(FATAL_ERROR "cpack wrote no package:\n${out}")
endif()

execute_process(COMMAND dpkg-deb -c ${package} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
foreach(want ./usr/share/doc/tovak-chat/copyright ./usr/share/doc/tovak-chat/changelog.gz
             ./usr/share/man/man1/chatdoor.1.gz ./usr/share/man/man1/timeedit.1.gz
             ./usr/share/man/man1/sysopcon.1.gz ./usr/share/man/man1/make_board.1.gz
             ./usr/share/man/man1/chatdoor-check.1.gz ./usr/share/man/man5/tovak.cfg.5.gz
             ./opt/tovak-chat/chatdoor ./opt/tovak-chat/chatdoor-check ./opt/tovak-chat/TOVAK.CFG)
  string(FIND "${listing}" " ${want}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package lacks ${want}:\n${listing}")
  endif()
endforeach()
string(FIND "${listing}" " ./opt/\n" at)
if(NOT at LESS 0)
  message(FATAL_ERROR "the package owns /opt, which it does not create:\n${listing}")
endif()
string(FIND "${listing}" "/opt/tovak-chat/man/" at)
if(NOT at LESS 0)
  message(FATAL_ERROR "the package has the door directory's manual pages too:\n${listing}")
endif()

execute_process(COMMAND ${LINTIAN} --fail-on error ${package}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian reports errors (${rc}):\n${out}${err}")
endif()
message(STATUS "lintian: ${out}")

# Installed and purged in a scratch root that holds a file of its own in /opt, as a
# system does: the purge removes the door directory and leaves /opt without a word.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(DPKG dpkg)
if(DPKG AND uid STREQUAL "0")
  set(root ${OUT}/root)
  file(MAKE_DIRECTORY ${root}/var/lib/dpkg/updates ${root}/var/lib/dpkg/info ${root}/opt/other)
  file(WRITE ${root}/var/lib/dpkg/status "")
  execute_process(COMMAND ${DPKG} --root=${root} --force-depends --force-script-chrootless -i ${package}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${root}/opt/tovak-chat/chatdoor)
    message(FATAL_ERROR "dpkg -i failed (${rc}):\n${out}${err}")
  endif()
  execute_process(COMMAND ${DPKG} --root=${root} --force-script-chrootless -P tovak-chat
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR EXISTS ${root}/opt/tovak-chat OR "${out}${err}" MATCHES "/opt' not empty")
    message(FATAL_ERROR "dpkg -P left the door directory or warned about /opt (${rc}):\n${out}${err}")
  endif()
else()
  message(STATUS "dpkg -P not tried: needs dpkg and root")
endif()
file(REMOVE_RECURSE ${OUT})
