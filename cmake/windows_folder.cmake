# On Windows the library and its companions sit beside the programs in the
# build tree (bin/, where ptpctl.exe and ptpclass.dll are built) as they do
# in the installed folder.
if(NOT (TARGET Brelm AND TARGET varlisk))
  return()
endif()
add_custom_target(windows_companions ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Brelm> $<TARGET_FILE:varlisk>
          ${PTPCLASS_MODULE_DIR}/Varlisk.json ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/
  DEPENDS Brelm varlisk varlisk_data
  COMMENT "Putting the companions beside ptpclass.dll")
if(TARGET ptpctl)
  add_dependencies(ptpctl windows_companions)
endif()
