// What keeps the page's server to its own user: a per-run secret in every
// request, and requests that name this server (Host) and come from its own
// page (Origin), so that neither another site nor a rebound DNS name in the
// user's browser can drive the camera.
#pragma once

#include <string>

namespace ptpctl {

// 32 random bytes from the OS as 64 hex digits. Throws when the OS has none.
std::string RandomToken();
// Compares in time independent of where the two differ.
bool TokensEqual(const std::string& given, const std::string& expected);
// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(const std::string& address);

// Host header check: an IP literal or localhost, with the server's port.
// A DNS name other than localhost is refused: it is how a rebinding attack
// reaches a loopback server.
bool HostAllowed(const std::string& host, int port);
// Origin header check: absent (not a browser's cross-site request) or the
// same scheme, host and port as the Host header.
bool OriginAllowed(const std::string& origin, const std::string& host);

}  // namespace ptpctl
