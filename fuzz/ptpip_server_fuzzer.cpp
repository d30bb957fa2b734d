// The PTP/IP server against a hostile initiator: the bytes of a command
// connection and of an event connection come from the fuzzer. The event
// connection's Init Event Request, when the input begins with one, gets the
// connection number the server handed out, so both roads open.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "packets.h"
#include "server.h"
#include "socket_exchange.h"
#include "storage_backend.h"

namespace {

constexpr uint32_t kStorage = 0x00010001;
constexpr int kSilenceLimitMs = 3000;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Fill(virtualcam::StorageBackend& storage) {
  storage.MakeFolder("", "DCIM");
  auto writer = storage.Create("DCIM", "IMG_0001.JPG");
  std::vector<uint8_t> bytes(5000, 0xA5);
  std::string name;
  if (!writer || !writer->Write(bytes.data(), bytes.size()) || !writer->Commit(&name)) std::abort();
}

ptpip::Server& TheServer() {
  static ptpip::Server* server = [] {
    auto storage = std::shared_ptr<virtualcam::StorageBackend>(virtualcam::MakeMemoryStorage(1u << 20));
    Fill(*storage);
    virtualcam::CameraSettings camera;
    camera.maxReadSize = 4096;
    camera.maxWriteSize = 4096;
    ptpip::ServerOptions options;
    options.port = 0;
    options.initTimeout = 1000;
    options.ioTimeout = 1000;
    auto* s = new ptpip::Server(options, camera, {{kStorage, storage}});
    std::string error;
    if (!s->Start(&error)) {
      std::fprintf(stderr, "server: %s\n", error.c_str());
      std::abort();
    }
    return s;  // kept for the process: its threads serve every run
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ptpip::Server& server = TheServer();
  // The server's own threads, before any connection.
  static const size_t idleThreads = fuzzsupport::ThreadCount();
  FuzzedDataProvider in(data, size);
  std::vector<uint8_t> events = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 512));
  std::vector<uint8_t> commands = in.ConsumeRemainingBytes<uint8_t>();

  fuzzsupport::Exchange command, event;
  command.fd = fuzzsupport::ConnectLoopback(server.port());
  command.out = std::move(commands);
  // The first packet goes alone, for the answer that numbers the connection.
  size_t first = command.out.size() >= 8 ? Le32(command.out.data()) : 0;
  if (!events.empty() && first >= 8 && first < command.out.size()) {
    ssize_t n = ::send(command.fd, command.out.data(), first, MSG_NOSIGNAL);
    command.sent = n > 0 ? size_t(n) : command.out.size();
    std::vector<uint8_t> ack = fuzzsupport::ReadPacket(command.fd, kSilenceLimitMs);
    if (ack.size() >= 12 && Le32(ack.data() + 4) == ptpip::kInitCommandAck && events.size() >= 12 &&
        Le32(events.data() + 4) == ptpip::kInitEventRequest) {
      std::copy(ack.begin() + 8, ack.begin() + 12, events.begin() + 8);
    }
    event.fd = fuzzsupport::ConnectLoopback(server.port());
    event.out = std::move(events);
  }
  fuzzsupport::RunExchanges({&command, &event}, kSilenceLimitMs);
  fuzzsupport::CloseAtOnce(event.fd);
  fuzzsupport::CloseAtOnce(command.fd);
  // A connection can look closed (shut down) while its thread still tidies
  // up; the next run starts when it has gone.
  fuzzsupport::WaitForThreads(idleThreads, kSilenceLimitMs);
  return 0;
}
