#include "host/ip_address.h"

#include <arpa/inet.h>

namespace host {

bool ParseIpv4(const std::string& text, uint32_t* address) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) != 1) return false;
  if (address) *address = ntohl(v4.s_addr);
  return true;
}

bool ParseIpv6(const std::string& text) {
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

}  // namespace host
