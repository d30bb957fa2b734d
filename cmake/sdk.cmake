# What applications build against: the headers as an imported target
# ptpclass::ptpclass that also tells them where the library is loaded from,
# as a CMake package and as a pkg-config file. The library is loaded at run
# time, so the target carries no link to it.
include(CMakePackageConfigHelpers)

set(PTPCLASS_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ptpclass)
set(PTPCLASS_PC_LIBS "")
if(CMAKE_DL_LIBS)
  set(PTPCLASS_PC_LIBS "-l${CMAKE_DL_LIBS}")
endif()

add_library(ptpclass_sdk INTERFACE)
add_library(ptpclass::ptpclass ALIAS ptpclass_sdk)
set_target_properties(ptpclass_sdk PROPERTIES EXPORT_NAME ptpclass)
target_compile_features(ptpclass_sdk INTERFACE cxx_std_20)
target_include_directories(ptpclass_sdk INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_definitions(ptpclass_sdk INTERFACE
  $<BUILD_INTERFACE:PTPCLASS_MODULE_DIR="${PTPCLASS_MODULE_DIR}">
  $<INSTALL_INTERFACE:PTPCLASS_MODULE_DIR="$<INSTALL_PREFIX>/${PTPCLASS_INSTALL_MODULE_DIR}">)
target_link_libraries(ptpclass_sdk INTERFACE ${CMAKE_DL_LIBS})

install(TARGETS ptpclass_sdk EXPORT ptpclassTargets)
install(EXPORT ptpclassTargets NAMESPACE ptpclass:: DESTINATION ${PTPCLASS_INSTALL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ptpclassConfig.cmake.in
  ${CMAKE_BINARY_DIR}/sdk/ptpclassConfig.cmake
  INSTALL_DESTINATION ${PTPCLASS_INSTALL_CMAKE_DIR}
  PATH_VARS PTPCLASS_INSTALL_MODULE_DIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdk/ptpclassConfigVersion.cmake
  COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/sdk/ptpclassConfig.cmake ${CMAKE_BINARY_DIR}/sdk/ptpclassConfigVersion.cmake
  DESTINATION ${PTPCLASS_INSTALL_CMAKE_DIR})

# pkg-config: the prefix is the one given at install time.
configure_file(${CMAKE_CURRENT_LIST_DIR}/ptpclass.pc.in ${CMAKE_BINARY_DIR}/sdk/ptpclass.pc.in @ONLY)
install(CODE "
  file(READ \"${CMAKE_BINARY_DIR}/sdk/ptpclass.pc.in\" pc)
  string(REPLACE \"%PREFIX%\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/ptpclass.pc\" \"\${pc}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/ptpclass.pc\")")
