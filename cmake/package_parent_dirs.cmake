# Run by cpack after it wrote the Debian package: takes the entry of /opt out of the
# package's files. The package must own no directory it does not create, or `dpkg -P`
# would try to remove /opt with the package and warn that it is not empty; base-files
# makes /opt on every Debian system. The other entries stay as cpack wrote them.

foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(work ${package}.parts)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/tree)
  execute_process(COMMAND ar x ${package} WORKING_DIRECTORY ${work} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${work}/data.tar.gz)
    message(FATAL_ERROR "cannot take ${package} apart (${rc})")
  endif()
  execute_process(COMMAND tar -tzf data.tar.gz WORKING_DIRECTORY ${work} OUTPUT_VARIABLE names)
  string(REPLACE "./opt/\n" "" names "${names}")
  file(WRITE ${work}/names "${names}")
  execute_process(COMMAND tar -xpzf ../data.tar.gz WORKING_DIRECTORY ${work}/tree)
  execute_process(COMMAND tar -C tree --owner=root:0 --group=root:0 --no-recursion -cf data.tar -T names
                  WORKING_DIRECTORY ${work} RESULT_VARIABLE rc)
  execute_process(COMMAND gzip -9nf data.tar WORKING_DIRECTORY ${work} RESULT_VARIABLE rc2)
  file(REMOVE ${package})
  execute_process(COMMAND ar rcSD ${package} debian-binary control.tar.gz data.tar.gz
                  WORKING_DIRECTORY ${work} RESULT_VARIABLE rc3)
  if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT rc3 EQUAL 0)
    message(FATAL_ERROR "cannot put ${package} together again (${rc} ${rc2} ${rc3})")
  endif()
  file(REMOVE_RECURSE ${work})
endforeach()
