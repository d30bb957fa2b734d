// HTTP/1.1 requests read from bytes as they arrive, within limits on the
// head's lines and size and on the body, so that what a peer sends before it
// has shown the token costs a bounded buffer. No sockets: bytes in, a
// request (or the status that refuses it) out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ptpctl {

struct HttpLimits {
  size_t headBytes = 16 * 1024;  // request line and headers together
  size_t headerLines = 100;
  size_t bodyBytes = 64 * 1024;
};

struct HttpRequest {
  std::string method;
  std::string path;  // as sent, without the query; never decoded
  std::map<std::string, std::string> query;  // decoded; the first of repeated names
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool keepAlive = true;

  const std::string& Header(const std::string& lowerName) const;
  bool HasParam(const std::string& name) const { return query.count(name) != 0; }
  const std::string& Param(const std::string& name) const;
};

class HttpRequestReader {
 public:
  enum class State { kIncomplete, kComplete, kRefused };

  explicit HttpRequestReader(HttpLimits limits = {}) : limits_(limits) {}

  // Takes received bytes (none: looks again at those kept after a request).
  State Feed(const uint8_t* data, size_t size);
  // The request after kComplete; the next Feed starts on the bytes after it.
  HttpRequest Take();
  // After kRefused: the status that says why (400, 413, 431, 501, 505).
  int refusal() const { return refusal_; }

 private:
  State Refuse(int status);
  State ParseHead(size_t headEnd);

  HttpLimits limits_;
  std::string buffer_;
  size_t scanned_ = 0;  // where the next line starts
  size_t searched_ = 0;  // how far lines' ends were looked for
  size_t lines_ = 0;
  size_t headLength_ = 0;  // once the head is parsed
  size_t bodyLength_ = 0;
  bool taken_ = true;
  HttpRequest request_;
  int refusal_ = 0;
};

}  // namespace ptpctl
