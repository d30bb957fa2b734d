/*
 * Builds HTTP requests from bytes in whatever pieces they arrive. Feed appends them to one buffer
 * and looks for line ends; the blank line hands the head to ParseHead, which fills the request and
 * sets the body's length, and Feed then waits until that many bytes follow. Take hands the request
 * over and resets the counters but keeps the buffer, where the next request may already have
 * begun. A refusal is final: nothing here resets it, so a refused reader stays refused.
 */
#include "web/http_request.h"

#include <algorithm>

namespace ptpctl {
namespace {

// Lookups return references, so a missing name needs an empty string that outlives the call.
const std::string kNone;

bool IsTokenChar(unsigned char c) {
  static const std::string kPunctuation = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kPunctuation.find(char(c)) != std::string::npos;
}

bool IsToken(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsTokenChar(c); });
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %xx and '+' decoded; a stray '%' is kept as it is.
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      // %2F gives 2 * 16 + 15 = 47, a '/'.
      out += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void ParseQuery(const std::string& text, std::map<std::string, std::string>* query) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      // Split first and decoded after, so that an encoded %26 or %3D stays inside its name or
      // value. "a=1&b&a=2" gives a = "1" and b = ""; emplace leaves the first a in place.
      query->emplace(Decode(pair.substr(0, equals)), equals == std::string::npos ? "" : Decode(pair.substr(equals + 1)));
    }
    at = end + 1;
  }
}

}  // namespace

const std::string& HttpRequest::Header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? kNone : it->second;
}

const std::string& HttpRequest::Param(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? kNone : it->second;
}

HttpRequestReader::State HttpRequestReader::Refuse(int status) {
  refusal_ = status;
  buffer_.clear();
  buffer_.shrink_to_fit();
  return State::kRefused;
}

HttpRequestReader::State HttpRequestReader::Feed(const uint8_t* data, size_t size) {
  if (refusal_ != 0) return State::kRefused;
  // A finished request waits for Take; bytes passed before that are not kept, so Take comes first.
  if (!taken_) return State::kComplete;
  buffer_.append(reinterpret_cast<const char*>(data), size);
  if (headLength_ == 0) {
    // Blank lines before a request are allowed, and dropped.
    while (scanned_ == 0 && buffer_.size() >= 2 && buffer_.compare(0, 2, "\r\n") == 0) {
      buffer_.erase(0, 2);
      searched_ = 0;
    }
    // Bytes searched before cannot start a line's end again, but for the last.
    size_t from = std::max(scanned_, std::min(searched_, buffer_.size()));
    for (;;) {
      const size_t end = buffer_.find("\r\n", from);
      // A line that ends past the head's limit counts as not found; the buffer is then longer than
      // the limit, and the size check below refuses with 431.
      if (end == std::string::npos || end + 2 > limits_.headBytes) break;
      const bool blank = end == scanned_;
      scanned_ = from = end + 2;
      if (blank) {
        if (ParseHead(scanned_) == State::kRefused) return State::kRefused;
        break;
      }
      // The request line counts too, hence the + 1: with the default of 100, the 102nd line is the
      // one refused.
      if (++lines_ > limits_.headerLines + 1) return Refuse(431);
    }
    // The last byte is searched again: it may be a '\r' whose '\n' comes with the next piece.
    searched_ = buffer_.empty() ? 0 : buffer_.size() - 1;
    if (headLength_ == 0) {
      if (buffer_.size() >= limits_.headBytes) return Refuse(431);
      return State::kIncomplete;
    }
  }
  if (buffer_.size() < headLength_ + bodyLength_) return State::kIncomplete;
  request_.body = buffer_.substr(headLength_, bodyLength_);
  buffer_.erase(0, headLength_ + bodyLength_);
  taken_ = false;
  return State::kComplete;
}

HttpRequest HttpRequestReader::Take() {
  HttpRequest request = std::move(request_);
  request_ = HttpRequest();
  taken_ = true;
  scanned_ = 0;
  searched_ = 0;
  lines_ = 0;
  headLength_ = 0;
  bodyLength_ = 0;
  return request;
}

HttpRequestReader::State HttpRequestReader::ParseHead(size_t headEnd) {
  HttpRequest& r = request_;
  size_t lineEnd = buffer_.find("\r\n");
  const std::string line = buffer_.substr(0, lineEnd);
  const size_t firstSpace = line.find(' ');
  const size_t lastSpace = line.rfind(' ');
  if (firstSpace == std::string::npos || firstSpace == lastSpace) return Refuse(400);
  r.method = line.substr(0, firstSpace);
  // In "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is 10 - 3 - 1 = 6
  // characters long. Further spaces would land in the target, which is refused below.
  const std::string target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string version = line.substr(lastSpace + 1);
  if (!IsToken(r.method) || target.empty() || target[0] != '/') return Refuse(400);
  if (target.find_first_of(" \t") != std::string::npos) return Refuse(400);
  if (version == "HTTP/1.0") {
    r.keepAlive = false;
  } else if (version != "HTTP/1.1") {
    return Refuse(version.compare(0, 5, "HTTP/") == 0 ? 505 : 400);
  }
  const size_t question = target.find('?');
  r.path = target.substr(0, question);
  if (question != std::string::npos) ParseQuery(target.substr(question + 1), &r.query);

  // The blank line starts at headEnd - 2, which ends the loop; without header lines it does not
  // run at all.
  for (size_t at = lineEnd + 2; at < headEnd - 2; at = lineEnd + 2) {
    lineEnd = buffer_.find("\r\n", at);
    const std::string header = buffer_.substr(at, lineEnd - at);
    const size_t colon = header.find(':');
    // A folded line (leading space) or a name with space before the colon is refused.
    if (colon == std::string::npos) return Refuse(400);
    const std::string name = Lower(header.substr(0, colon));
    if (!IsToken(name)) return Refuse(400);
    const std::string value = Trim(header.substr(colon + 1));
    // Lines are split only at "\r\n", so a lone '\r' or '\n' can still be inside a value. The
    // explicit length 3 keeps the '\0' in the set, where a plain literal would end.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return Refuse(400);
    const bool repeated = r.headers.count(name) != 0;
    if (repeated && (name == "host" || name == "content-length" || name == "authorization" ||
                     name == "x-ptpctl-token" || name == "origin")) {
      return Refuse(400);  // two answers to one question: which would a check have read?
    }
    if (repeated) {
      r.headers[name] += ", " + value;
    } else {
      r.headers.emplace(name, value);
    }
  }
  if (r.headers.count("transfer-encoding")) return Refuse(501);  // bodies come with a length
  const std::string& length = r.Header("content-length");
  if (!length.empty()) {
    // Nine digits, at most 999999999, fit an unsigned long, so stoul cannot overflow.
    if (length.size() > 9 || length.find_first_not_of("0123456789") != std::string::npos) return Refuse(400);
    bodyLength_ = std::stoul(length);
    if (bodyLength_ > limits_.bodyBytes) return Refuse(413);
  }
  const std::string connection = Lower(r.Header("connection"));
  if (connection.find("close") != std::string::npos) r.keepAlive = false;
  if (connection.find("keep-alive") != std::string::npos && version == "HTTP/1.0") r.keepAlive = true;
  // Set last: a head length other than 0 tells Feed that the head is done and only the body may be
  // missing.
  headLength_ = headEnd;
  return State::kComplete;
}

}  // namespace ptpctl
