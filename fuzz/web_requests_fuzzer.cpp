// ptpctl web's request handling in memory: a peer's bytes, in pieces of the
// sizes the input chooses, through the request reader and the server's
// answers (no camera: every camera route answers that there is none).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "web/web_server.h"

namespace {

class MemoryWriter : public host::StreamWriter {
 public:
  bool Write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
    return true;
  }
  bool Stopping() const override { return false; }
  std::string out;
};

const std::string kToken(64, 'a');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<std::unique_ptr<ptpctl::CameraService>> cameras;
  static ptpctl::WebApi api = [] {
    ptpctl::WebApi made(&cameras, kToken, std::string(64, 'b'));
    made.SetPort(8080);
    return made;
  }();
  FuzzedDataProvider input(data, size);
  ptpctl::WebConnection connection(api);
  MemoryWriter out;
  size_t answers = 0;
  while (input.remaining_bytes() > 0) {
    const size_t piece = input.ConsumeIntegralInRange<size_t>(1, 4096);
    const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(piece);
    auto next = connection.Received(bytes.data(), bytes.size());
    while (next == host::StreamProtocol::Next::kServe) {
      ++answers;
      const size_t before = out.out.size();
      const bool keep = connection.Serve(out);
      // Every answer is a whole HTTP/1.1 status line first.
      if (out.out.compare(before, 9, "HTTP/1.1 ") != 0) {
        std::fprintf(stderr, "an answer that is not HTTP\n");
        std::abort();
      }
      if (!keep) return 0;
      next = connection.Received(nullptr, 0);
    }
    if (next == host::StreamProtocol::Next::kClose) return 0;
  }
  return 0;
}
