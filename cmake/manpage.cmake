# ptpctl's man page and bash completion, made at build time from the built
# program's --help (cmake/ptpctl_help_pages.sh). Not in a cross build: the
# program would have to run on the build machine.
if(NOT TARGET ptpctl OR CMAKE_CROSSCOMPILING)
  return()
endif()
set(PTPCTL_MAN_PAGE ${CMAKE_BINARY_DIR}/man/ptpctl.1)
set(PTPCTL_COMPLETION ${CMAKE_BINARY_DIR}/completion/ptpctl)
find_program(HELP2MAN help2man)
set(outputs ${PTPCTL_COMPLETION})
if(HELP2MAN)
  list(APPEND outputs ${PTPCTL_MAN_PAGE})
endif()
add_custom_command(OUTPUT ${outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/completion
  COMMAND ${CMAKE_SOURCE_DIR}/cmake/ptpctl_help_pages.sh $<TARGET_FILE:ptpctl> ${PTPCTL_MAN_PAGE}
          ${PTPCTL_COMPLETION}
  DEPENDS ptpctl ${CMAKE_SOURCE_DIR}/cmake/ptpctl_help_pages.sh
  COMMENT "ptpctl's man page and bash completion from its --help"
  VERBATIM)
add_custom_target(ptpctl_help_pages ALL DEPENDS ${outputs})
if(HELP2MAN)
  install(FILES ${PTPCTL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PTPCTL_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
