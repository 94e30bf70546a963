# The installed door directory and its Debian package. Everything goes into one flat
# directory, the install prefix, because the door finds its files beside its own program
# file: the programs, the sample TOVAK.CFG and screens, make_board, door32-run.sh and door-nodes.sh,
# and the sample alert programs in alerts/.
# The programs' own install rules sit with their targets (DESTINATION .).

install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample/door/ DESTINATION .
        PATTERN ".gitattributes" EXCLUDE)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/door32-run.sh ${PROJECT_SOURCE_DIR}/tools/door-nodes.sh DESTINATION .)
# The sample alert programs for sysopcon: mail, ntfy, a Telegram bot.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/sample/alerts/alert-mail.sh ${PROJECT_SOURCE_DIR}/sample/alerts/alert-ntfy.sh
        ${PROJECT_SOURCE_DIR}/sample/alerts/alert-telegram.sh DESTINATION alerts)

# The manual pages: in the door directory's man/ for `cmake --install` (man -M
# PREFIX/man chatdoor), and compressed under /usr/share/man in the Debian package,
# which also gets its copyright, changelog and lintian overrides under /usr/share.
# The package's files form the component "debian", left out of a plain install; the
# door directory's man/ is left out of the package.
set(DOOR_MAN_PAGES chatdoor.1 timeedit.1 sysopcon.1 make_board.1 chatdoor-check.1 tovak.cfg.5)
set(DOOR_PACKAGE_DIR ${CMAKE_BINARY_DIR}/debian)
set(DOOR_PACKAGE_FILES "")
foreach(page ${DOOR_MAN_PAGES})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${page} DESTINATION man/man${section} COMPONENT door_manual)
  add_custom_command(OUTPUT ${DOOR_PACKAGE_DIR}/${page}.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/man/${page} > ${DOOR_PACKAGE_DIR}/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page} VERBATIM)
  install(FILES ${DOOR_PACKAGE_DIR}/${page}.gz DESTINATION /usr/share/man/man${section}
          COMPONENT debian EXCLUDE_FROM_ALL)
  list(APPEND DOOR_PACKAGE_FILES ${DOOR_PACKAGE_DIR}/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${DOOR_PACKAGE_DIR}/changelog.gz
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${DOOR_PACKAGE_DIR}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog VERBATIM)
list(APPEND DOOR_PACKAGE_FILES ${DOOR_PACKAGE_DIR}/changelog.gz)
add_custom_target(package_files ALL DEPENDS ${DOOR_PACKAGE_FILES})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${DOOR_PACKAGE_DIR}/changelog.gz
        DESTINATION /usr/share/doc/tovak-chat COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides DESTINATION /usr/share/lintian/overrides
        RENAME tovak-chat COMPONENT debian EXCLUDE_FROM_ALL)

if(DOOR_TESTS AND NOT DOOR_SANITIZE)
  # The package of the normal build; a sanitized build's programs are not for shipping.
  find_program(DOOR_LINTIAN lintian)
  add_test(NAME package_lintian
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DOUT=${CMAKE_BINARY_DIR}/package-check
            -DLINTIAN=${DOOR_LINTIAN} -P ${CMAKE_CURRENT_LIST_DIR}/check_package.cmake)
endif()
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
set(CPACK_PACKAGE_CONTACT "ToVAK developers <dev@tovak.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sysop-chat door for bulletin boards, with its chat-time editor")
set(CPACK_PACKAGE_DESCRIPTION
    "chatdoor pages the sysop for a caller and opens a split-screen chat on the\n"
    "caller's line (telnet, a socket, a serial port) and the sysop's terminal, with\n"
    "German texts and code page 437 ANSI screens. timeedit edits the weekly table of\n"
    "chat times, sysopcon is the console for doors without a terminal, and\n"
    "chatdoor-check checks a door directory. The door directory lies at\n"
    "/opt/tovak-chat.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
# One package of the door directory (the unnamed component) and the "debian" files.
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/tovak-chat)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
# The sample alert programs need them; the door does not.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "curl, jq")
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
# /opt belongs to the system, not to the package.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_parent_dirs.cmake)

include(CPack)
