#include "web/web_server.h"

#include <algorithm>

#include "core/tool_error.h"
#include "web/web_security.h"

namespace ptpctl {

WebServer::WebServer(std::vector<std::unique_ptr<CameraService>>* cameras, std::string token,
                     host::StreamServerLimits limits)
    : api_(cameras, std::move(token), RandomToken()),
      server_(std::make_unique<host::StreamServer>([this] { return std::make_unique<WebConnection>(api_); }, limits)) {
  api_.SetIdleSeconds(std::max(1, limits.requestDeadlineMs / 2000));
}

WebServer::~WebServer() = default;

int WebServer::Bind(const std::string& address, int port) {
  std::string error;
  const int bound = server_->Bind(address, port, &error);
  if (bound <= 0) {
    throw ToolError(kExitUsage, "cannot listen on " + address + ":" + std::to_string(port) + " (" + error +
                                    "; in use, or not an address of this machine)");
  }
  api_.SetPort(bound);
  return bound;
}

void WebServer::Run() { server_->Run(); }

void WebServer::Stop() { server_->Stop(); }

WebConnection::Next WebConnection::Received(const uint8_t* data, size_t size) {
  switch (reader_.Feed(data, size)) {
    case HttpRequestReader::State::kIncomplete: return Next::kMore;
    case HttpRequestReader::State::kComplete:
    case HttpRequestReader::State::kRefused: return Next::kServe;
  }
  return Next::kClose;
}

bool WebConnection::Serve(host::StreamWriter& out) {
  if (reader_.refusal() != 0) {
    WebApi::Refuse(reader_.refusal(), out);
    return false;
  }
  return api_.Serve(reader_.Take(), out);
}

}  // namespace ptpctl
