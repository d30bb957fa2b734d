// Numeric IP addresses in their text forms.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// "192.0.2.1": true, with the address in host byte order when asked for.
bool ParseIpv4(const std::string& text, uint32_t* address = nullptr);
// "2001:db8::1", without brackets.
bool ParseIpv6(const std::string& text);

}  // namespace host
