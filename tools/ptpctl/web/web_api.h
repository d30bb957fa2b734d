// What `ptpctl web` answers, request by request, without sockets: the
// page's files, its JSON API, the pictures and the live view, every request
// checked for its Host and Origin, and everything but the page's own files
// for the run's token.
//
// The token reaches the page in the printed address's fragment (#token=…),
// which a browser never sends to any server; the page keeps it in its tab's
// session storage (scoped to this origin, port included) and sends it as
// "Authorization: Bearer". No cookie: a browser sends cookies to every port
// of a host. Images and links, which cannot carry a header, use the view
// key: a second secret, given to the page with the token, that reads
// thumbnails, files and the live view and nothing else.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/stream_server.h"
#include "web/camera_service.h"
#include "web/http_request.h"

namespace ptpctl {

class WebApi {
 public:
  WebApi(std::vector<std::unique_ptr<CameraService>>* cameras, std::string token, std::string viewKey);
  void SetPort(int port) { port_ = port; }
  // What answers tell clients of how long an idle connection is kept: well
  // within the server's deadline, so that none reuses one being closed.
  void SetIdleSeconds(int seconds) { idleSeconds_ = seconds; }

  // Answers one request; true when the connection may carry another.
  bool Serve(const HttpRequest& request, host::StreamWriter& out) const;
  // The answer to a request the reader refused (status 400, 413, 431, …).
  static void Refuse(int status, host::StreamWriter& out);

 private:
  std::vector<std::unique_ptr<CameraService>>* cameras_;
  std::string token_;
  std::string viewKey_;
  int port_ = 0;
  int idleSeconds_ = 5;
};

}  // namespace ptpctl
