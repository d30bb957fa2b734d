// The HTTP side of `ptpctl web`: the page's files, its JSON API, and the
// live view and camera events as one multipart stream, every request checked
// for the run's token, its Host and its Origin.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "web/camera_service.h"

namespace httplib {
class Server;
}

namespace ptpctl {

class WebServer {
 public:
  WebServer(std::vector<std::unique_ptr<CameraService>>* cameras, std::string token);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds the socket; port 0 picks a free one. Returns the port. Throws a
  // ToolError when the address cannot be bound.
  int Bind(const std::string& address, int port);
  // Serves until Stop (from another thread).
  void Run();
  void Stop();

 private:
  void Routes();
  CameraService& Camera(const std::string& index);

  std::vector<std::unique_ptr<CameraService>>* cameras_;
  std::string token_;
  std::string cookieName_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace ptpctl
