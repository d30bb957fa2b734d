/*
 * Answers one parsed request at a time. Serve checks the Host and the origin, serves the page's
 * own files, asks for the token or the view key, and then tries the API's routes in turn, each
 * calling the camera service its path names. A route only fills a Response or throws; nothing is
 * sent until it has returned, so an error can still replace the whole answer. The head and any
 * body in memory go out first, then the stream, if there is one. The result tells the caller
 * whether the connection may carry another request, and agrees with the Connection header sent.
 */
#include "web/web_api.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <functional>

#include "core/tool_error.h"
#include "ptpcore/response_codes.h"
#include "web/web_assets.h"
#include "web/web_security.h"

namespace ptpctl {
namespace {

constexpr size_t kLargestPage = 1000;
// The longest a quiet stream sleeps before it looks again at whether the server is stopping.
constexpr auto kStreamWait = std::chrono::milliseconds(1000);

// Scripts and styles load from this server only, inline ones not at all; images may also come from
// blob: URLs the page makes itself.
const char* const kPageSecurityPolicy =
    "default-src 'self'; img-src 'self' blob:; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
// Camera files are the camera's bytes: never a page that could run in ours.
const char* const kFileSecurityPolicy = "sandbox; default-src 'none'";

// An answer: a body in memory, or one written piece by piece (a file, or a
// stream that lasts as long as the page watches).
struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string contentType = "text/plain";
  std::string body;
  uint64_t streamLength = 0;  // with stream: the body's length, or none when it ends with the connection
  // When false, no Content-Length is sent and the connection must close, since its end is the only
  // mark of the body's end.
  bool lengthKnown = true;
  // Runs after the head is written; false means the body broke off or has no set end, and the
  // connection closes.
  std::function<bool(host::StreamWriter&)> stream;

  void Header(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
};

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
  }
}

// The whole text must be a number that fits the type: "12x", "" and " 5" fail, and so does "70000"
// for a uint16_t. The value may have been written even when the result is false, as with "12x", so
// it counts only after true.
template <typename Number>
bool ParseNumber(const std::string& text, Number* value) {
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && at == end && !text.empty();
}

void SendJson(Response& res, const nlohmann::json& body, int status = 200) {
  res.status = status;
  res.Header("Cache-Control", "no-store");
  res.contentType = "application/json";
  // Names and messages may hold bytes that are not valid UTF-8; with "replace" they become U+FFFD,
  // where the default would throw.
  res.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SendError(Response& res, int status, const std::string& message) { SendJson(res, {{"error", message}}, status); }

int HttpStatus(const ToolError& e) {
  // The camera's "no such storage, object or property" is the request's fault.
  namespace rc = ptpcore::rc;
  // Looked at before the exit status, which would otherwise turn these codes into whatever status
  // the error carries, 502 in the default case.
  const int32_t r = e.result();
  if (r == rc::kInvalidStorageID || r == rc::kInvalidObjectHandle || r == rc::kDevicePropNotSupported) return 404;
  switch (e.status()) {
    case kExitNotFound: return 404;
    case kExitUsage: return 400;
    case kExitLocalFile: return 500;
    default: return 502;  // the camera failed, not this server
  }
}

// The fallback stands for an absent parameter only; "offset=" or "offset=x" throws and is answered
// with 400.
uint32_t NumberParam(const HttpRequest& req, const char* name, uint32_t fallback) {
  if (!req.HasParam(name)) return fallback;
  uint32_t value = 0;
  if (!ParseNumber(req.Param(name), &value)) {
    throw ToolError(kExitUsage, std::string("the parameter ") + name + " is not a number");
  }
  return value;
}

nlohmann::json JsonBody(const HttpRequest& req) {
  // With exceptions off, a syntax error comes back as a discarded value, so bad JSON and a valid
  // array or number end in the same 400.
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
  // The plain form replaces quotes, backslashes, control characters and non-ASCII bytes with '_',
  // so a name can end neither the quoted string nor the header line. The encoded form keeps each
  // byte: "a b.jpg" becomes a%20b.jpg, the space 0x20 giving the digits 2 and 0.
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

void SendLocalFile(Response& res, const std::string& path, bool download) {
  // Shared because the stream function reads the file after this call has returned, and
  // std::function needs a copyable capture, which an ifstream is not.
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*file) throw ToolError(kExitLocalFile, "cannot read " + path);
  file->seekg(0, std::ios::end);
  const auto size = uint64_t(file->tellg());
  file->seekg(0);
  // Without a separator, npos + 1 wraps to 0 and the whole path is the name.
  const std::string name = path.substr(path.find_last_of("/\\") + 1);
  const char* type = ImageType(name);
  res.Header("Content-Security-Policy", kFileSecurityPolicy);
  res.Header("Content-Disposition", Disposition(download || !type ? "attachment" : "inline", name));
  res.contentType = type ? type : "application/octet-stream";
  res.streamLength = size;
  res.stream = [file, size](host::StreamWriter& out) {
    std::vector<char> chunk(256 * 1024);
    // Sends exactly the size measured above, which the Content-Length has already promised. Bytes
    // added to the file since are left out; if it became shorter, a read gives 0 and false closes
    // the connection, so that the next answer is not taken for the missing bytes.
    for (uint64_t left = size; left > 0;) {
      file->read(chunk.data(), std::streamsize(std::min<uint64_t>(left, chunk.size())));
      const auto got = size_t(file->gcount());
      if (got == 0 || !out.Write(chunk.data(), got)) return false;
      left -= got;
    }
    return true;
  };
}

// The "--part" line matches the boundary=part that Serve announces. The caller adds the content
// and a closing "\r\n", which the length does not count.
std::string Part(const char* type, const std::string& extraHeader, size_t length) {
  return std::string("--part\r\nContent-Type: ") + type + "\r\n" + extraHeader +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Live-view frames and messages as parts of one multipart stream, for as long
// as the peer reads and the server runs.
bool StreamParts(CameraService& camera, bool frames, bool messages, uint64_t after, host::StreamWriter& out) {
  std::unique_ptr<LiveView::Watcher> watcher;  // keeps the grabber running while the stream lives
  if (frames) watcher = std::make_unique<LiveView::Watcher>(camera.liveView());
  uint64_t frameNumber = 0;
  uint64_t message = after;
  while (!out.Stopping()) {
    // Read before looking for news: a ring that comes while messages and frames are collected then
    // differs from this count, and Wait returns at once. Read afterwards, that ring would go
    // unnoticed until the next one or the timeout.
    const uint64_t rings = camera.bell().Rings();
    std::string part;
    if (messages) {
      for (const EventLog::Entry& e : camera.log().After(message)) {
        part += Part("application/json", "Event-Id: " + std::to_string(e.number) + "\r\n", e.json.size()) + e.json + "\r\n";
        // Moves on with each message, so the next round asks only for later ones.
        message = e.number;
      }
    }
    LiveView::Frame frame;
    // Only the latest frame is fetched, so a slow peer skips frames instead of falling behind,
    // while it still gets every message the log has kept.
    const bool newFrame = frames && camera.liveView().Latest(frameNumber, &frame);
    if (newFrame) {
      frameNumber = frame.number;
      // Only the frame's part header joins the buffer; the JPEG is written from its own memory
      // below, which the shared pointer in frame keeps alive if a newer one replaces it meanwhile.
      part += Part("image/jpeg", "", frame.jpeg->size());
    }
    if (part.empty()) {
      // False once the bell is closed. A timeout gives true and leads back to the Stopping check.
      if (!camera.bell().Wait(rings, kStreamWait)) return false;
      continue;
    }
    if (!out.Write(part.data(), part.size())) return false;
    if (newFrame && (!out.Write(frame.jpeg->data(), frame.jpeg->size()) || !out.Write("\r\n", 2))) return false;
  }
  // There is no successful end: the body has no announced length, so the connection must close.
  return false;
}

// "/api/cameras/#/objects/#/file" against a path: '#' is a segment of digits,
// whose values land in numbers.
bool Match(const std::string& pattern, const std::string& path, std::vector<std::string>* numbers) {
  // Cleared on each try, because Serve passes the same vector to one pattern after another.
  // "/api/cameras/0/objects/12/file" gives "0" and "12"; a failed match may leave some numbers
  // behind, so they count only after true.
  numbers->clear();
  size_t p = 0, s = 0;
  while (p < pattern.size()) {
    if (pattern[p] == '#') {
      const size_t start = s;
      while (s < path.size() && path[s] >= '0' && path[s] <= '9') ++s;
      if (s == start) return false;
      numbers->push_back(path.substr(start, s - start));
      ++p;
    } else {
      if (s >= path.size() || path[s] != pattern[p]) return false;
      ++p;
      ++s;
    }
  }
  // The pattern has to use up the path; otherwise "/api/cameras/0/summary/x" would pass as the
  // summary.
  return s == path.size();
}

// The page's own files: "/" and "/name.html|js|css".
bool IsPageFile(const std::string& path) {
  if (path == "/") return true;
  const size_t dot = path.rfind('.');
  // A second '/' rules out subfolders. The dot is the last one, and the loop below refuses any
  // earlier dot, so "/app.min.js" is not a page file.
  if (dot == std::string::npos || path.find('/', 1) != std::string::npos) return false;
  for (size_t i = 1; i < dot; ++i) {
    if (!(std::islower(static_cast<unsigned char>(path[i])) || path[i] == '_')) return false;
  }
  const std::string e = path.substr(dot + 1);
  // A dot at 1 means an empty name, as in "/.js".
  return dot > 1 && (e == "html" || e == "js" || e == "css");
}

std::string BearerToken(const HttpRequest& req) {
  const std::string& header = req.Header("authorization");
  static const std::string kScheme = "Bearer ";
  if (header.size() > kScheme.size() && header.compare(0, kScheme.size(), kScheme) == 0) return header.substr(kScheme.size());
  // The fallback when there is no Bearer value; with neither header this is an empty string.
  return req.Header("x-ptpctl-token");
}

void WriteResponse(const Response& res, bool keepAlive, int idleSeconds, host::StreamWriter& out, bool* wrote) {
  std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
  head += "Content-Type: " + res.contentType + "\r\n";
  head += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\n";
  for (const auto& [name, value] : res.headers) head += name + ": " + value + "\r\n";
  // The head must tell the peer how the body ends: by closing the connection here, by
  // Content-Length in the other branch. A stream's own bytes are not written here but by Serve
  // afterwards.
  if (res.stream && !res.lengthKnown) {
    head += "Connection: close\r\n\r\n";
  } else {
    head += "Content-Length: " + std::to_string(res.stream ? res.streamLength : res.body.size()) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(idleSeconds) + "\r\n\r\n"
                      : std::string("Connection: close\r\n\r\n");
  }
  *wrote = out.Write(head.data(), head.size()) && (res.body.empty() || out.Write(res.body.data(), res.body.size()));
}

}  // namespace

WebApi::WebApi(std::vector<std::unique_ptr<CameraService>>* cameras, std::string token, std::string viewKey)
    : cameras_(cameras), token_(std::move(token)), viewKey_(std::move(viewKey)) {}

void WebApi::Refuse(int status, host::StreamWriter& out) {
  Response res;
  SendError(res, status, status == 431 ? "refused: the request's head is too large"
                                       : status == 413 ? "refused: the request's body is too large"
                                                       : "refused: not a request this server reads");
  bool wrote = false;
  // Announces a close whatever the client asked for, as a reader that has refused takes no further
  // request.
  WriteResponse(res, false, 0, out, &wrote);
}

bool WebApi::Serve(const HttpRequest& req, host::StreamWriter& out) const {
  Response res;
  // Filled by the last Match that succeeded; camera() reads n[0] and handle(i) reads n[i], so both
  // may be called only after a pattern with that many '#'.
  std::vector<std::string> n;
  auto camera = [&]() -> CameraService& {
    size_t index = 0;
    // Match lets any run of digits through; one too long for size_t fails here and is answered
    // like an index out of range, with 404.
    if (!ParseNumber(n[0], &index) || index >= cameras_->size()) throw ToolError(kExitNotFound, "no such camera");
    return *(*cameras_)[index];
  };
  auto handle = [&](size_t i) {
    uint32_t value = 0;
    if (!ParseNumber(n[i], &value)) throw ToolError(kExitNotFound, "no such object");
    return value;
  };
  const bool get = req.method == "GET";
  const bool post = req.method == "POST";
  const std::string& path = req.path;

  auto route = [&]() {
    if (!HostAllowed(req.Header("host"), port_)) return SendError(res, 403, "refused: the request names another host");
    const std::string& fetchSite = req.Header("sec-fetch-site");
    // A browser calls a page on another port of the same host "same-site", so that value is
    // refused as well. A client that sends no Sec-Fetch-Site gives an empty string and passes this
    // part.
    if (!OriginAllowed(req.Header("origin"), req.Header("host")) || fetchSite == "cross-site" ||
        fetchSite == "same-site") {
      return SendError(res, 403, "refused: the request comes from another site");
    }
    if (IsPageFile(path)) {
      // The page holds no secret: it asks for the token in its address.
      const WebAsset* asset = get ? FindWebAsset(path == "/" ? "/index.html" : path) : nullptr;
      // An unknown file is 404; any other method on a page file's path is 405, whether the file
      // exists or not.
      if (!asset) return SendError(res, get ? 404 : 405, get ? "not found" : "the page's files are read with GET");
      res.Header("Content-Security-Policy", kPageSecurityPolicy);
      res.Header("Cache-Control", "no-cache");
      res.contentType = asset->contentType;
      res.body.assign(reinterpret_cast<const char*>(asset->data), asset->size);
      return;
    }
    const bool byToken = TokensEqual(BearerToken(req), token_);
    // The three routes the view key opens, for GET alone. The key comes in the query, because an
    // image or a link cannot carry a header.
    const bool viewable = get && (Match("/api/cameras/#/objects/#/thumbnail", path, &n) ||
                                  Match("/api/cameras/#/objects/#/file", path, &n) ||
                                  Match("/api/cameras/#/liveview", path, &n));
    if (!byToken && !(viewable && TokensEqual(req.Param("key"), viewKey_))) {
      return SendError(res, 401, "refused: open the address that ptpctl web printed (it holds this run's token)");
    }
    // Not among the viewable routes, so only the token gets this far and the view key cannot be
    // used to ask for itself.
    if (get && path == "/api/session") return SendJson(res, {{"viewKey", viewKey_}});
    if (get && path == "/api/cameras") {
      nlohmann::json list = nlohmann::json::array();
      // The index is the position in the vector, the same number the paths take as their first
      // '#'.
      for (size_t i = 0; i < cameras_->size(); ++i) list.push_back({{"index", i}, {"name", (*cameras_)[i]->name()}});
      return SendJson(res, list);
    }
    if (get && Match("/api/cameras/#/summary", path, &n)) return SendJson(res, camera().Summary());
    if (get && Match("/api/cameras/#/folder", path, &n)) {
      // limit=5000 is cut to 1000 without an error; without the parameter it is 100.
      const uint32_t limit = std::min<uint32_t>(NumberParam(req, "limit", 100), kLargestPage);
      return SendJson(res, camera().Folder(NumberParam(req, "storage", 0xFFFFFFFF), NumberParam(req, "parent", 0),
                                            NumberParam(req, "offset", 0), limit));
    }
    if (get && Match("/api/cameras/#/objects/#", path, &n)) return SendJson(res, camera().Object(handle(1)));
    if (get && Match("/api/cameras/#/objects/#/thumbnail", path, &n)) {
      const std::vector<uint8_t> data = camera().Thumbnail(handle(1));
      // FF D8 starts every JPEG. Anything else goes out as plain bytes, which the nosniff header
      // keeps a browser from guessing into another type.
      const bool jpeg = data.size() > 2 && data[0] == 0xFF && data[1] == 0xD8;
      res.Header("Content-Security-Policy", kFileSecurityPolicy);
      res.Header("Cache-Control", "private, max-age=60");
      res.contentType = jpeg ? "image/jpeg" : "application/octet-stream";
      res.body.assign(data.begin(), data.end());
      return;
    }
    if (get && Match("/api/cameras/#/objects/#/file", path, &n)) {
      // Served from the copy in the output folder, which is what the user keeps.
      return SendLocalFile(res, camera().LocalCopy(handle(1)), req.HasParam("download"));
    }
    if (post && Match("/api/cameras/#/objects/#/save", path, &n)) {
      return SendJson(res, {{"file", camera().LocalCopy(handle(1))}});
    }
    if (post && Match("/api/cameras/#/objects/#/delete", path, &n)) {
      camera().Delete(handle(1));
      return SendJson(res, {{"deleted", handle(1)}});
    }
    if (post && Match("/api/cameras/#/objects/#/protect", path, &n)) {
      const nlohmann::json body = JsonBody(req);
      // Strictly a boolean: 1 or "true" as a string is answered with 400.
      if (!body.contains("protected") || !body["protected"].is_boolean()) {
        throw ToolError(kExitUsage, "give \"protected\": true or false");
      }
      camera().Protect(handle(1), body["protected"].get<bool>());
      // Asks for the object again, so the answer is what the service reports after the change and
      // not an echo of the request.
      return SendJson(res, camera().Object(handle(1)));
    }
    if (get && Match("/api/cameras/#/properties", path, &n)) return SendJson(res, camera().Properties());
    if (post && Match("/api/cameras/#/properties/#", path, &n)) {
      // Codes have 16 bits: 65535 still parses, 65536 gives 404.
      uint16_t code = 0;
      if (!ParseNumber(n[1], &code)) throw ToolError(kExitNotFound, "no such property");
      const nlohmann::json body = JsonBody(req);
      if (!body.contains("raw") || !body["raw"].is_string()) throw ToolError(kExitUsage, "give \"raw\" as a string");
      const nlohmann::json after = camera().SetProperty(code, body["raw"].get<std::string>());
      // A change that did not go through comes back as an "error" field, not as an exception, and
      // the whole object is sent with 409.
      return SendJson(res, after, after.contains("error") ? 409 : 200);
    }
    if (post && Match("/api/cameras/#/capture", path, &n)) {
      camera().Capture();
      // 202, as the answer reports a capture under way and not a finished picture.
      return SendJson(res, {{"capturing", true}}, 202);
    }
    // The page's one long-lived connection per tab: live-view frames and
    // messages as parts of one multipart stream. /liveview is the frames
    // alone, as MJPEG for any viewer.
    const bool stream = Match("/api/cameras/#/stream", path, &n);
    if (get && (stream || Match("/api/cameras/#/liveview", path, &n))) {
      CameraService& c = camera();
      // Only /stream can switch frames off, with frames=0; /liveview ignores the parameter and,
      // since stream is false there, carries no messages.
      const bool frames = !stream || NumberParam(req, "frames", 1) != 0;
      const uint64_t after = NumberParam(req, "after", 0);
      res.Header("Cache-Control", "no-store");
      res.contentType = "multipart/x-mixed-replace; boundary=part";
      res.lengthKnown = false;
      // Runs after route has returned, so it holds what it needs: the numbers by value, and the
      // camera by reference, which the vector owns beyond this request.
      res.stream = [&c, frames, stream, after](host::StreamWriter& w) { return StreamParts(c, frames, stream, after, w); };
      return;
    }
    // Also reached by a known API path with the wrong method, which is 404 here and not 405.
    SendError(res, 404, "not found");
  };

  try {
    route();
  } catch (const ToolError& e) {
    // Starts afresh, so that no header, content type or stream set before the throw goes out with
    // the error.
    res = Response();
    // The catch for bad_alloc has to stand before the one for std::exception, its base class,
    // which would otherwise take it.
    SendError(res, HttpStatus(e), e.what());
  } catch (const std::bad_alloc&) {
    res = Response();
    SendError(res, 500, "out of memory");
  } catch (const std::exception& e) {
    res = Response();
    SendError(res, 500, std::string("internal error: ") + e.what());
  }
  bool wrote = false;
  WriteResponse(res, req.keepAlive, idleSeconds_, out, &wrote);
  if (!wrote) return false;
  // A stream that returns false has left the body short or without end, so the connection cannot
  // be used again.
  if (res.stream && !res.stream(out)) return false;
  return req.keepAlive && res.lengthKnown;
}

}  // namespace ptpctl
