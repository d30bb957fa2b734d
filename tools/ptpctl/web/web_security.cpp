#include "web/web_security.h"

#include <cstdint>
#include <stdexcept>

#include "host/ip_address.h"
#include "host/secure_random.h"

namespace ptpctl {
namespace {

bool IsIpLiteral(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return host::ParseIpv6(host.substr(1, host.size() - 2));
  }
  return host::ParseIpv4(host);
}

// "127.0.0.1:8080" -> "127.0.0.1" and 8080; "[::1]:80" -> "[::1]"; -1 without a port.
void SplitHostPort(const std::string& text, std::string* host, long* port) {
  const size_t colon = text.rfind(':');
  const bool bracketed = !text.empty() && text.front() == '[';
  const size_t close = text.find(']');
  if (colon == std::string::npos || (bracketed && (close == std::string::npos || colon < close))) {
    *host = text;
    *port = -1;
    return;
  }
  *host = text.substr(0, colon);
  const std::string digits = text.substr(colon + 1);
  *port = -1;
  if (digits.empty() || digits.size() > 5) return;
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return;
    value = value * 10 + (c - '0');
  }
  *port = value;
}

}  // namespace

std::string RandomToken() {
  uint8_t bytes[32];
  if (!host::SecureRandom(bytes, sizeof bytes)) {
    throw std::runtime_error("the OS gave no random bytes for the access token");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (uint8_t b : bytes) {
    token += kDigits[b >> 4];
    token += kDigits[b & 15];
  }
  return token;
}

bool TokensEqual(const std::string& given, const std::string& expected) {
  // Every byte of the expected token is looked at whatever the given one holds.
  unsigned difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= g ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0 && !expected.empty();
}

bool IsLoopbackAddress(const std::string& address) {
  if (address == "localhost" || address == "::1" || address == "[::1]") return true;
  uint32_t v4 = 0;
  return host::ParseIpv4(address, &v4) && (v4 >> 24) == 127;
}

bool HostAllowed(const std::string& host, int port) {
  std::string name;
  long given = -1;
  SplitHostPort(host, &name, &given);
  if (given != port) return false;
  return name == "localhost" || IsIpLiteral(name);
}

bool OriginAllowed(const std::string& origin, const std::string& host) {
  if (origin.empty()) return true;
  return origin == "http://" + host;
}

}  // namespace ptpctl
