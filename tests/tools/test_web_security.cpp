// The checks every request to `ptpctl web` passes: Host, Origin and the token.
#include "web/web_security.h"

#include <set>

#include <gtest/gtest.h>

namespace {

using ptpctl::HostAllowed;
using ptpctl::OriginAllowed;
using ptpctl::TokensEqual;

TEST(WebSecurity, HostMustBeAnAddressOrLocalhostWithThePort) {
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", true},     {"localhost:8080", true},     {"[::1]:8080", true},
      {"192.168.1.20:8080", true},  {"[fe80::1]:8080", true},     {"127.0.0.1:8081", false},
      {"127.0.0.1", false},         {"localhost", false},         {"evil.example:8080", false},
      {"localhost.:8080", false},   {"127.0.0.1.nip.io:8080", false}, {"[::1]", false},
      {"::1:8080", false},          {"127.0.0.1:80800", false},   {"127.0.0.1:8080x", false},
      {"", false},                  {":8080", false},             {"127.0.0.1:+8080", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HostAllowed(c.host, 8080), c.allowed) << c.host;
}

TEST(WebSecurity, OriginMustBeThePagesOwn) {
  EXPECT_TRUE(OriginAllowed("", "127.0.0.1:8080"));  // not a cross-site browser request
  EXPECT_TRUE(OriginAllowed("http://127.0.0.1:8080", "127.0.0.1:8080"));
  for (const char* origin : {"http://evil.example", "http://127.0.0.1:8081", "https://127.0.0.1:8080", "null",
                             "http://127.0.0.1:8080.evil.example", "http://localhost:8080"}) {
    EXPECT_FALSE(OriginAllowed(origin, "127.0.0.1:8080")) << origin;
  }
}

TEST(WebSecurity, TokensMatchOnlyWhole) {
  const std::string token = ptpctl::RandomToken();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(TokensEqual(token, token));
  for (const std::string& other : {std::string(), token.substr(0, 63), token + "0", token.substr(1) + "x",
                                   std::string(64, '0')}) {
    EXPECT_FALSE(TokensEqual(other, token)) << other;
  }
  EXPECT_FALSE(TokensEqual("", ""));  // no token is never the token
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) seen.insert(ptpctl::RandomToken());
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
