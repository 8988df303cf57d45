# Installs the build into a scratch prefix and checks that the binary, the desktop entry and the
# icon land in their XDG places and that the entry is valid.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
foreach(path bin/zarnik share/applications/zarnik.desktop share/icons/hicolor/scalable/apps/zarnik.svg)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND desktop-file-validate "${PREFIX}/share/applications/zarnik.desktop"
                RESULT_VARIABLE valid OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT valid EQUAL 0 OR NOT report STREQUAL "")
  message(FATAL_ERROR "the desktop entry is not valid:\n${report}")
endif()
file(READ "${PREFIX}/share/applications/zarnik.desktop" entry)
if(NOT entry MATCHES "\nIcon=zarnik\n" OR NOT entry MATCHES "\nExec=zarnik\n")
  message(FATAL_ERROR "the desktop entry does not start zarnik with its icon")
endif()
file(REMOVE_RECURSE "${PREFIX}")
