# Debian's header-only libraries serve the Windows build too. Their own
# package files would put the build machine's /usr/include before MinGW's
# headers, so each is copied into a folder of its own first.
function(ptpclass_windows_header_library target header subdir)
  find_path(${subdir}_ROOT ${header} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(staged ${CMAKE_BINARY_DIR}/header-only/${subdir})
  file(COPY ${${subdir}_ROOT}/${subdir} DESTINATION ${staged})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${staged})
endfunction()

ptpclass_windows_header_library(nlohmann_json::nlohmann_json nlohmann/json.hpp nlohmann)
