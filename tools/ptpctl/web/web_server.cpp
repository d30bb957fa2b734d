#include "web/web_server.h"

#include <httplib.h>

#include <cctype>
#include <charconv>
#include <fstream>

#include "core/tool_error.h"
#include "web/web_assets.h"
#include "web/web_security.h"
#include "ptpcore/response_codes.h"

namespace ptpctl {
namespace {

constexpr size_t kLargestPage = 1000;
constexpr auto kStreamWait = std::chrono::milliseconds(1000);

const char* const kPageSecurityPolicy =
    "default-src 'self'; img-src 'self' blob:; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
// Camera files are the camera's bytes: never a page that could run in ours.
const char* const kFileSecurityPolicy = "sandbox; default-src 'none'";

template <typename Number>
bool ParseNumber(const std::string& text, Number* value) {
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && at == end && !text.empty();
}

void SendJson(httplib::Response& res, const nlohmann::json& body, int status = 200) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  SendJson(res, {{"error", message}}, status);
}

int HttpStatus(const ToolError& e) {
  // The camera's "no such storage, object or property" is the request's fault.
  namespace rc = ptpcore::rc;
  const int32_t r = e.result();
  if (r == rc::kInvalidStorageID || r == rc::kInvalidObjectHandle || r == rc::kDevicePropNotSupported) return 404;
  switch (e.status()) {
    case kExitNotFound: return 404;
    case kExitUsage: return 400;
    case kExitLocalFile: return 500;
    default: return 502;  // the camera failed, not this server
  }
}

// Runs a handler and turns its failure into a JSON answer in words.
template <typename Handler>
httplib::Server::Handler Guarded(Handler handler) {
  return [handler](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const ToolError& e) {
      SendError(res, HttpStatus(e), e.what());
    } catch (const std::bad_alloc&) {
      SendError(res, 500, "out of memory");
    } catch (const std::exception& e) {
      SendError(res, 500, std::string("internal error: ") + e.what());
    }
  };
}

uint32_t Handle(const httplib::Request& req, size_t match) {
  uint32_t handle = 0;
  if (!ParseNumber(req.matches[match].str(), &handle)) throw ToolError(kExitNotFound, "no such object");
  return handle;
}

uint32_t NumberParam(const httplib::Request& req, const char* name, uint32_t fallback) {
  if (!req.has_param(name)) return fallback;
  uint32_t value = 0;
  if (!ParseNumber(req.get_param_value(name), &value)) {
    throw ToolError(kExitUsage, std::string("the parameter ") + name + " is not a number");
  }
  return value;
}

nlohmann::json JsonBody(const httplib::Request& req) {
  nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw ToolError(kExitUsage, "the request's body is not a JSON object");
  return body;
}

std::string LowerExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  std::string e = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// Image types a browser shows without running anything; the rest is downloaded.
const char* ImageType(const std::string& name) {
  const std::string e = LowerExtension(name);
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "png") return "image/png";
  if (e == "gif") return "image/gif";
  if (e == "bmp") return "image/bmp";
  if (e == "webp") return "image/webp";
  return nullptr;
}

// attachment; filename="IMG_0001.JPG"; filename*=UTF-8''IMG_0001.JPG
std::string Disposition(const char* kind, const std::string& name) {
  std::string plain, encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : name) {
    plain += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? char(c) : '_';
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += char(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return std::string(kind) + "; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

void SendLocalFile(httplib::Response& res, const std::string& path, bool download) {
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*file) throw ToolError(kExitLocalFile, "cannot read " + path);
  file->seekg(0, std::ios::end);
  const auto size = size_t(file->tellg());
  file->seekg(0);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const char* type = ImageType(name);
  res.set_header("Content-Security-Policy", kFileSecurityPolicy);
  res.set_header("Content-Disposition", Disposition(download || !type ? "attachment" : "inline", name));
  res.set_content_provider(size, type ? type : "application/octet-stream",
                           [file](size_t offset, size_t length, httplib::DataSink& sink) {
                             std::vector<char> chunk(std::min<size_t>(length, 256 * 1024));
                             file->seekg(std::streamoff(offset));
                             file->read(chunk.data(), std::streamsize(chunk.size()));
                             const auto got = size_t(file->gcount());
                             return got > 0 && sink.write(chunk.data(), got);
                           });
}

std::string Part(const char* type, const std::string& extraHeader, size_t length) {
  return std::string("--part\r\nContent-Type: ") + type + "\r\n" + extraHeader +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

httplib::ContentProviderWithoutLength StreamParts(CameraService& camera, bool frames, bool messages, uint64_t after) {
  struct State {
    std::unique_ptr<LiveView::Watcher> watcher;  // keeps the grabber running while the stream lives
    uint64_t frame = 0;
    uint64_t message = 0;
  };
  auto state = std::make_shared<State>();
  if (frames) state->watcher = std::make_unique<LiveView::Watcher>(camera.liveView());
  state->message = after;
  return [&camera, frames, messages, state](size_t, httplib::DataSink& sink) {
    const uint64_t rings = camera.bell().Rings();
    std::string out;
    if (messages) {
      for (const EventLog::Entry& e : camera.log().After(state->message)) {
        out += Part("application/json", "Event-Id: " + std::to_string(e.number) + "\r\n", e.json.size()) + e.json + "\r\n";
        state->message = e.number;
      }
    }
    LiveView::Frame frame;
    const bool newFrame = frames && camera.liveView().Latest(state->frame, &frame);
    if (newFrame) {
      state->frame = frame.number;
      out += Part("image/jpeg", "", frame.jpeg->size());
    }
    if (out.empty()) return camera.bell().Wait(rings, kStreamWait);
    if (!sink.write(out.data(), out.size())) return false;
    return !newFrame || (sink.write(reinterpret_cast<const char*>(frame.jpeg->data()), frame.jpeg->size()) &&
                         sink.write("\r\n", 2));
  };
}

}  // namespace

WebServer::WebServer(std::vector<std::unique_ptr<CameraService>>* cameras, std::string token)
    : cameras_(cameras), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  // Live views and event streams hold a worker each while a tab is open.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_->set_keep_alive_timeout(2);
  server_->set_payload_max_length(64 * 1024);
  Routes();
}

WebServer::~WebServer() = default;

int WebServer::Bind(const std::string& address, int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port(address);
  } else {
    port_ = server_->bind_to_port(address, port) ? port : -1;
  }
  if (port_ <= 0) {
    throw ToolError(kExitUsage, "cannot listen on " + address + ":" + std::to_string(port) +
                                    " (in use, or not an address of this machine)");
  }
  cookieName_ = "ptpctl_token_" + std::to_string(port_);  // cookies ignore ports: one per server
  return port_;
}

void WebServer::Run() { server_->listen_after_bind(); }

void WebServer::Stop() { server_->stop(); }

CameraService& WebServer::Camera(const std::string& index) {
  size_t i = 0;
  if (!ParseNumber(index, &i) || i >= cameras_->size()) throw ToolError(kExitNotFound, "no such camera");
  return *(*cameras_)[i];
}

void WebServer::Routes() {
  httplib::Server& s = *server_;

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    if (!HostAllowed(req.get_header_value("Host"), port_)) {
      SendError(res, 403, "refused: the request names another host");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string fetchSite = req.get_header_value("Sec-Fetch-Site");
    if (!OriginAllowed(req.get_header_value("Origin"), req.get_header_value("Host")) ||
        fetchSite == "cross-site" || fetchSite == "same-site") {
      SendError(res, 403, "refused: the request comes from another site");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string cookie = CookieValue(req.get_header_value("Cookie"), cookieName_);
    const bool byCookie = TokensEqual(cookie, token_);
    const bool byQuery = req.has_param("token") && TokensEqual(req.get_param_value("token"), token_);
    if (!byCookie && !byQuery && !TokensEqual(req.get_header_value("X-Ptpctl-Token"), token_)) {
      SendError(res, 401, "refused: open the address that ptpctl web printed (it holds this run's token)");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (byQuery && req.path == "/") {
      // The token moves into a cookie and out of the address bar and history.
      res.set_header("Set-Cookie", cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect("/", 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.Get(R"(/|/[a-z_]+\.(html|js|css))", [](const httplib::Request& req, httplib::Response& res) {
    const WebAsset* asset = FindWebAsset(req.path == "/" ? "/index.html" : req.path);
    if (!asset) {
      SendError(res, 404, "not found");
      return;
    }
    res.set_header("Content-Security-Policy", kPageSecurityPolicy);
    res.set_header("Cache-Control", "no-cache");
    res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->contentType);
  });

  s.Get("/api/cameras", Guarded([this](const httplib::Request&, httplib::Response& res) {
          nlohmann::json list = nlohmann::json::array();
          for (size_t i = 0; i < cameras_->size(); ++i) list.push_back({{"index", i}, {"name", (*cameras_)[i]->name()}});
          SendJson(res, list);
        }));
  s.Get(R"(/api/cameras/(\d+)/summary)", Guarded([this](const httplib::Request& req, httplib::Response& res) {
          SendJson(res, Camera(req.matches[1]).Summary());
        }));
  s.Get(R"(/api/cameras/(\d+)/folder)", Guarded([this](const httplib::Request& req, httplib::Response& res) {
          const uint32_t limit = std::min<uint32_t>(NumberParam(req, "limit", 100), kLargestPage);
          SendJson(res, Camera(req.matches[1])
                            .Folder(NumberParam(req, "storage", 0xFFFFFFFF), NumberParam(req, "parent", 0),
                                    NumberParam(req, "offset", 0), limit));
        }));
  s.Get(R"(/api/cameras/(\d+)/objects/(\d+))", Guarded([this](const httplib::Request& req, httplib::Response& res) {
          SendJson(res, Camera(req.matches[1]).Object(Handle(req, 2)));
        }));
  s.Get(R"(/api/cameras/(\d+)/objects/(\d+)/thumbnail)",
        Guarded([this](const httplib::Request& req, httplib::Response& res) {
          const std::vector<uint8_t> data = Camera(req.matches[1]).Thumbnail(Handle(req, 2));
          const bool jpeg = data.size() > 2 && data[0] == 0xFF && data[1] == 0xD8;
          res.set_header("Content-Security-Policy", kFileSecurityPolicy);
          res.set_header("Cache-Control", "private, max-age=60");
          res.set_content(reinterpret_cast<const char*>(data.data()), data.size(),
                          jpeg ? "image/jpeg" : "application/octet-stream");
        }));
  s.Get(R"(/api/cameras/(\d+)/objects/(\d+)/file)", Guarded([this](const httplib::Request& req, httplib::Response& res) {
          // Served from the copy in the output folder, which is what the user keeps.
          SendLocalFile(res, Camera(req.matches[1]).LocalCopy(Handle(req, 2)), req.has_param("download"));
        }));
  s.Post(R"(/api/cameras/(\d+)/objects/(\d+)/save)", Guarded([this](const httplib::Request& req, httplib::Response& res) {
           SendJson(res, {{"file", Camera(req.matches[1]).LocalCopy(Handle(req, 2))}});
         }));
  s.Post(R"(/api/cameras/(\d+)/objects/(\d+)/delete)", Guarded([this](const httplib::Request& req, httplib::Response& res) {
           Camera(req.matches[1]).Delete(Handle(req, 2));
           SendJson(res, {{"deleted", Handle(req, 2)}});
         }));
  s.Post(R"(/api/cameras/(\d+)/objects/(\d+)/protect)",
         Guarded([this](const httplib::Request& req, httplib::Response& res) {
           const nlohmann::json body = JsonBody(req);
           if (!body.contains("protected") || !body["protected"].is_boolean()) {
             throw ToolError(kExitUsage, "give \"protected\": true or false");
           }
           CameraService& camera = Camera(req.matches[1]);
           camera.Protect(Handle(req, 2), body["protected"].get<bool>());
           SendJson(res, camera.Object(Handle(req, 2)));
         }));
  s.Get(R"(/api/cameras/(\d+)/properties)", Guarded([this](const httplib::Request& req, httplib::Response& res) {
          SendJson(res, Camera(req.matches[1]).Properties());
        }));
  s.Post(R"(/api/cameras/(\d+)/properties/(\d+))", Guarded([this](const httplib::Request& req, httplib::Response& res) {
           uint16_t code = 0;
           if (!ParseNumber(req.matches[2].str(), &code)) throw ToolError(kExitNotFound, "no such property");
           const nlohmann::json body = JsonBody(req);
           if (!body.contains("raw") || !body["raw"].is_string()) throw ToolError(kExitUsage, "give \"raw\" as a string");
           const nlohmann::json after = Camera(req.matches[1]).SetProperty(code, body["raw"].get<std::string>());
           SendJson(res, after, after.contains("error") ? 409 : 200);
         }));
  s.Post(R"(/api/cameras/(\d+)/capture)", Guarded([this](const httplib::Request& req, httplib::Response& res) {
           Camera(req.matches[1]).Capture();
           SendJson(res, {{"capturing", true}}, 202);
         }));

  // The page's one long-lived connection per tab: live-view frames and
  // messages as parts of one multipart stream, so that many tabs stay within
  // a browser's few connections per server. /liveview is the frames alone,
  // as MJPEG for any viewer.
  s.Get(R"(/api/cameras/(\d+)/(stream|liveview))", Guarded([this](const httplib::Request& req, httplib::Response& res) {
          CameraService& camera = Camera(req.matches[1]);
          const bool messages = req.matches[2] == "stream";
          const bool frames = !messages || NumberParam(req, "frames", 1) != 0;
          res.set_header("Cache-Control", "no-store");
          res.set_chunked_content_provider("multipart/x-mixed-replace; boundary=part",
                                           StreamParts(camera, frames, messages, NumberParam(req, "after", 0)));
        }));
}

}  // namespace ptpctl
