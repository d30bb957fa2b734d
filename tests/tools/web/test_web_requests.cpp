// ptpctl web's request handling in memory: what the reader keeps of a
// peer's bytes before the token is checked, and which secret opens what.
#include <gtest/gtest.h>

#include <string>

#include "web/http_request.h"
#include "web/web_server.h"

namespace {

using ptpctl::HttpRequestReader;
using State = HttpRequestReader::State;

// An empty string feeds zero bytes, which lets a test ask the reader to look again at what it
// already holds.
State FeedText(HttpRequestReader& reader, const std::string& text) {
  return reader.Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A peer that accepts every write and a host that is never stopping, so a reply is collected whole
// and nothing but the request decides what it says.
class MemoryWriter : public host::StreamWriter {
 public:
  bool Write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
    return true;
  }
  bool Stopping() const override { return false; }
  std::string out;
};

// Each row gets a fresh reader, and the refusal is the HTTP status to answer with, 0 while nothing
// is refused. The large body is refused from its declared length alone: 65537 is one more than 64
// KiB, and not one body byte is sent. The 101 lines come on top of the Host line and form a
// properly ended head, so their number is what refuses them.
TEST(WebRequests, HeadsBeyondTheLimitsAreRefusedAndNotKept) {
  const std::string line = "GET /api/cameras HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    State state;
    int refusal;
  } cases[] = {
      {"a whole request", line + "\r\n", State::kComplete, 0},
      {"a head not yet ended", line, State::kIncomplete, 0},
      {"20,000 header lines", line + [] { std::string s; for (int i = 0; i < 20000; ++i) s += "X-A: b\r\n"; return s; }(),
       State::kRefused, 431},
      {"101 header lines", line + [] { std::string s; for (int i = 0; i < 101; ++i) s += "X-A: b\r\n"; return s; }() + "\r\n",
       State::kRefused, 431},
      {"one endless header", line + "X-Long: " + std::string(64 * 1024, 'a'), State::kRefused, 431},
      {"a body too large", "POST /x HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", State::kRefused, 413},
      {"a chunked body", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::kRefused, 501},
      {"two Host headers", line + "Host: evil.example:8080\r\n\r\n", State::kRefused, 400},
      {"a folded header", line + "X-A: b\r\n c\r\n\r\n", State::kRefused, 400},
      {"a space before the colon", line + "Authorization : Bearer x\r\n\r\n", State::kRefused, 400},
      {"a target that is no path", "GET http://evil.example/ HTTP/1.1\r\n\r\n", State::kRefused, 400},
      {"another protocol", "GET / HTTP/2.0\r\n\r\n", State::kRefused, 505},
      {"a length that is no number", "POST /x HTTP/1.1\r\nContent-Length: +5\r\n\r\n", State::kRefused, 400},
  };
  for (Case& c : cases) {
    HttpRequestReader reader;
    EXPECT_EQ(FeedText(reader, c.bytes), c.state) << c.what;
    EXPECT_EQ(reader.refusal(), c.refusal) << c.what;
  }
  // Byte by byte, a head that never ends is refused at the limit, not kept.
  HttpRequestReader reader;
  State state = FeedText(reader, line);
  // Stops at the first state other than incomplete. The bound of 1 MiB makes a reader that keeps
  // everything fail the check below instead of looping for ever.
  for (size_t i = 0; i < 1024 * 1024 && state == State::kIncomplete; ++i) state = FeedText(reader, "a");
  EXPECT_EQ(state, State::kRefused);
  EXPECT_EQ(reader.refusal(), 431);
}

// Two requests sent back to back must come out the same whether they arrive whole, byte by byte or
// in sevens. The first is 98 bytes long, so fourteen pieces of seven end exactly where the second
// begins.
TEST(WebRequests, RequestsSplitAnywhereOrSentTogetherReadTheSame) {
  const std::string two =
      "POST /api/cameras/0/capture?a=1&b=%2Fx+y HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 4\r\n\r\nbody"
      "GET /next HTTP/1.1\r\nConnection: close\r\n\r\n";
  for (size_t piece : {two.size(), size_t(1), size_t(7)}) {
    HttpRequestReader reader;
    State state = State::kIncomplete;
    size_t at = 0;
    // The step runs after the completing piece too, so the second loop goes on behind the last
    // byte fed. substr clips the final piece to what is left.
    for (; at < two.size() && state == State::kIncomplete; at += piece) state = FeedText(reader, two.substr(at, piece));
    ASSERT_EQ(state, State::kComplete) << piece;
    const ptpctl::HttpRequest first = reader.Take();
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/api/cameras/0/capture");
    // The query is split from the path and decoded: %2F becomes a slash and the plus a space.
    EXPECT_EQ(first.Param("b"), "/x y");
    // Sent as Host and asked for in lower case, so the lookup must ignore case.
    EXPECT_EQ(first.Header("host"), "127.0.0.1:8080");
    EXPECT_EQ(first.body, "body");
    // HTTP/1.1 keeps a connection open unless told otherwise; the second request says close.
    EXPECT_TRUE(first.keepAlive);
    // When both requests came in one piece, no bytes are left to feed and the loop below does not
    // run. This empty feed is then what completes the second request from the bytes the reader
    // kept.
    state = FeedText(reader, "");
    for (; at < two.size() && state == State::kIncomplete; at += piece) state = FeedText(reader, two.substr(at, piece));
    ASSERT_EQ(state, State::kComplete) << piece;
    const ptpctl::HttpRequest second = reader.Take();
    EXPECT_EQ(second.path, "/next");
    EXPECT_FALSE(second.keepAlive);
  }
}

// Only the token, in a header, drives the server; the view key reads
// pictures alone; a cookie or the query carry nothing.
TEST(WebRequests, OnlyTheTokenInAHeaderOpensTheApi) {
  // With no cameras, the list still answers 200 while anything under camera 0 answers 404. A 404
  // thus shows that the view key was let through, and the 401 for a capture shows that the key is
  // checked before the camera is looked up.
  std::vector<std::unique_ptr<ptpctl::CameraService>> cameras;
  const std::string token(64, 'a');
  // Token and view key have the same length and differ only in their letter, so a mix-up of the
  // two shows as a wrong status.
  ptpctl::WebApi api(&cameras, token, std::string(64, 'b'));
  // The Host header is checked as well as the port: the last row names the right port under
  // another name and gets 403.
  api.SetPort(8080);
  const std::string host = "Host: 127.0.0.1:8080\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"no token", "GET /api/cameras HTTP/1.1\r\n" + host, 401},
      {"the bearer token", "GET /api/cameras HTTP/1.1\r\n" + host + "Authorization: Bearer " + token + "\r\n", 200},
      {"the custom header", "GET /api/cameras HTTP/1.1\r\n" + host + "X-Ptpctl-Token: " + token + "\r\n", 200},
      {"the old cookie", "GET /api/cameras HTTP/1.1\r\n" + host + "Cookie: ptpctl_token_8080=" + token + "\r\n", 401},
      {"the token in the query", "GET /api/cameras?token=" + token + " HTTP/1.1\r\n" + host, 401},
      {"the view key for the API", "GET /api/cameras?key=" + std::string(64, 'b') + " HTTP/1.1\r\n" + host, 401},
      {"the view key for a capture", "POST /api/cameras/0/capture?key=" + std::string(64, 'b') + " HTTP/1.1\r\n" + host, 401},
      {"the view key for a file", "GET /api/cameras/0/objects/1/file?key=" + std::string(64, 'b') + " HTTP/1.1\r\n" + host, 404},
      {"the view key for the live view", "GET /api/cameras/0/liveview?key=" + std::string(64, 'b') + " HTTP/1.1\r\n" + host, 404},
      {"the page, which holds no secret", "GET / HTTP/1.1\r\n" + host, 200},
      {"the page from another site", "GET / HTTP/1.1\r\n" + host + "Sec-Fetch-Site: same-site\r\n", 403},
      {"the page for a rebound name", "GET / HTTP/1.1\r\nHost: evil.example:8080\r\n", 403},
  };
  for (const Case& c : cases) {
    ptpctl::WebConnection connection(api);
    // The rows stop after their last header line; this blank line ends the head, so the connection
    // has a whole request to serve at once.
    const std::string bytes = c.request + "\r\n";
    ASSERT_EQ(connection.Received(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              host::StreamProtocol::Next::kServe) << c.what;
    MemoryWriter out;
    connection.Serve(out);
    // Twelve characters are the nine of the protocol and space plus three status digits.
    EXPECT_EQ(out.out.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.what;
    EXPECT_EQ(out.out.find("Set-Cookie"), std::string::npos) << c.what;
  }
}

}  // namespace
