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
file(REMOVE_RECURSE ${OUT})
