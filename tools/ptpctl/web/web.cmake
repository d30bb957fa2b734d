# ptpctl web: the server on the host's stream server (standalone Asio, on
# both hosts), and the page's files from the tree's web/ folder built into
# the binary. ptpctl_web is everything but the command, for the tests and
# the fuzz harness.
file(GLOB PTPCTL_WEB_ASSETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.css
     ${CMAKE_SOURCE_DIR}/web/*.js)
set(PTPCTL_WEB_ASSETS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp)
add_custom_command(
  OUTPUT ${PTPCTL_WEB_ASSETS_SOURCE}
  COMMAND ${CMAKE_COMMAND} "-DASSETS=${PTPCTL_WEB_ASSETS}" -DOUTPUT=${PTPCTL_WEB_ASSETS_SOURCE}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/web/embed_assets.cmake
  DEPENDS ${PTPCTL_WEB_ASSETS} ${CMAKE_CURRENT_SOURCE_DIR}/web/embed_assets.cmake
  COMMENT "Embedding the web page's files"
  VERBATIM)
add_library(ptpctl_web STATIC
  web/camera_service.cpp
  web/event_log.cpp
  web/http_request.cpp
  web/live_view.cpp
  web/web_api.cpp
  web/web_security.cpp
  web/web_server.cpp
  ${PTPCTL_WEB_ASSETS_SOURCE})
target_link_libraries(ptpctl_web PUBLIC ptpctl_core ptpclass_host_asio)
target_sources(ptpctl PRIVATE commands/web_command.cpp)
target_link_libraries(ptpctl PRIVATE ptpctl_web)
target_compile_definitions(ptpctl PRIVATE PTPCTL_HAVE_WEB)
