// The HTTP side of `ptpctl web`: WebApi's answers over the host's stream
// server, which reads each request's head on one thread within limits and
// a deadline, and gives a thread only to a whole request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/stream_server.h"
#include "web/camera_service.h"
#include "web/web_api.h"

namespace ptpctl {

class WebServer {
 public:
  WebServer(std::vector<std::unique_ptr<CameraService>>* cameras, std::string token,
            host::StreamServerLimits limits = {});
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
  WebApi api_;
  std::unique_ptr<host::StreamServer> server_;
};

// One connection's requests read and answered: the stream server's protocol,
// and what the fuzz harness drives in memory.
class WebConnection : public host::StreamProtocol {
 public:
  explicit WebConnection(const WebApi& api) : api_(api) {}
  Next Received(const uint8_t* data, size_t size) override;
  bool Serve(host::StreamWriter& out) override;

 private:
  const WebApi& api_;
  HttpRequestReader reader_;
};

}  // namespace ptpctl
