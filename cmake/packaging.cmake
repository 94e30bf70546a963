# The installed door directory and its Debian package. Everything goes into one flat
# directory, the install prefix, because the door finds its files beside its own program
# file: the programs, the sample TOVAK.CFG and screens, make_board and door32-run.sh.
# The programs' own install rules sit with their targets (DESTINATION .).

install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample/door/ DESTINATION .
        PATTERN ".gitattributes" EXCLUDE)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/door32-run.sh DESTINATION .)

if(DOOR_TESTS)
  add_test(NAME install_layout
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -DSCRATCH=${CMAKE_BINARY_DIR}/install-check
            -P ${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
endif()

# cpack --config build/CPackConfig.cmake -G DEB gives tovak-chat_<version>_<arch>.deb,
# which puts the door directory at /opt/tovak-chat.
set(CPACK_PACKAGE_NAME tovak-chat)
set(CPACK_PACKAGE_VENDOR "ToVAK")
set(CPACK_PACKAGE_CONTACT "ToVAK ChAt sysop <sysop@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sysop-chat door for bulletin boards, with its chat-time editor")
set(CPACK_PACKAGE_DESCRIPTION
    "chatdoor pages the sysop for a caller and opens a split-screen chat on the caller's\n"
    "line (telnet, a socket, a serial port) and the sysop's terminal, with German texts\n"
    "and code page 437 ANSI screens. timeedit edits the weekly table of chat times.\n"
    "The door directory lies at /opt/tovak-chat.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/tovak-chat)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
find_program(DOOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DOOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libtelnet2")
endif()

# The sysop edits the configuration and the screens in place: an upgrade keeps them.
set(DOOR_CONFFILES "")
foreach(name TOVAK.CFG CHAT.ANS TOVAK.ANS notavail.ans notime.ans)
  string(APPEND DOOR_CONFFILES "${CPACK_PACKAGING_INSTALL_PREFIX}/${name}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${DOOR_CONFFILES}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)

include(CPack)
