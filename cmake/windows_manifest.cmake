# ptpclass_utf8_code_page(target): on Windows, the program's application
# manifest declares UTF-8 its ANSI code page (cmake/utf8_code_page.manifest),
# compiled in as its resource 1 by the resource compiler. Nothing elsewhere.
if(WIN32)
  enable_language(RC)
endif()
set(PTPCLASS_UTF8_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/utf8_code_page.manifest)

function(ptpclass_utf8_code_page target)
  if(NOT WIN32)
    return()
  endif()
  # 1 is the manifest a program's own process uses; 24 is RT_MANIFEST.
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_utf8_code_page.rc)
  file(GENERATE OUTPUT ${rc} CONTENT "1 24 \"${PTPCLASS_UTF8_MANIFEST}\"\n")
  # A target of its own, so the program's compile definitions (quotes and
  # all) never reach the resource compiler's preprocessor.
  add_library(${target}_utf8_manifest OBJECT ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${PTPCLASS_UTF8_MANIFEST})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_utf8_manifest>)
endfunction()
