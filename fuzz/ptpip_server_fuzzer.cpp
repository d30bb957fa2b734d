// The PTP/IP server against a hostile initiator: the bytes of a command
// connection and of an event connection come from the fuzzer, fed in memory
// to the server's protocol code. The event connection opens once the
// command connection is acknowledged, and its Init Event Request, when the
// input begins with one, gets the connection number the server handed out,
// so both roads open.
#include <fuzzer/FuzzedDataProvider.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "memory_stream.h"
#include "packets.h"
#include "server.h"
#include "storage_backend.h"

namespace {

using fuzzsupport::MemoryStream;

constexpr uint32_t kStorage = 0x00010001;
constexpr char kPeer[] = "192.0.2.1";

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
    options.initTimeout = 1000;
    options.ioTimeout = 1000;
    return new ptpip::Server(options, camera, {{kStorage, storage}});  // kept for the process
  }();
  return *server;
}

// The event connection's thread, kept for the process: a thread per run
// would cost more than the run.
class EventConnection {
 public:
  EventConnection() : thread_([this] { Run(); }) { thread_.detach(); }

  // Serves stream on the event thread; returns once the server has answered
  // its first packet or let it go.
  void Open(std::unique_ptr<MemoryStream> stream) {
    std::unique_lock<std::mutex> lock(mutex_);
    answered_ = false;
    stream->onSent = [this](const uint8_t*, size_t) {
      std::lock_guard<std::mutex> lock(mutex_);
      answered_ = true;
      changed_.notify_all();
    };
    job_ = std::move(stream);
    busy_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return answered_ || !busy_; });
  }
  void WaitUntilClosed() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
  }

 private:
  void Run() {
    for (;;) {
      std::unique_ptr<MemoryStream> stream;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return job_ != nullptr; });
        stream = std::move(job_);
      }
      TheServer().ServeConnection(std::move(stream), kPeer);
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<MemoryStream> job_;
  bool busy_ = false, answered_ = false;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ptpip::Server& server = TheServer();
  static EventConnection* eventConnection = new EventConnection;
  FuzzedDataProvider in(data, size);
  std::vector<uint8_t> events = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 512));
  std::vector<uint8_t> commands = in.ConsumeRemainingBytes<uint8_t>();

  auto command = std::make_unique<MemoryStream>(std::move(commands), MemoryStream::AtEnd::kClosed);
  // The first packet the server sends on the command connection, gathered
  // until whole; with an Init Command Ack, the event connection opens.
  std::vector<uint8_t> answer;
  bool eventOpened = false;
  command->onSent = [&](const uint8_t* bytes, size_t n) {
    if (eventOpened || events.empty()) return;
    answer.insert(answer.end(), bytes, bytes + n);
    if (answer.size() < 8 || answer.size() < Le32(answer.data())) return;
    eventOpened = true;
    if (answer.size() >= 12 && Le32(answer.data() + 4) == ptpip::kInitCommandAck && events.size() >= 12 &&
        Le32(events.data() + 4) == ptpip::kInitEventRequest) {
      std::copy(answer.begin() + 8, answer.begin() + 12, events.begin() + 8);
    }
    // The event connection stays open, silent once its bytes are read, until the session ends.
    eventConnection->Open(std::make_unique<MemoryStream>(std::move(events), MemoryStream::AtEnd::kSilent));
  };
  server.ServeConnection(std::move(command), kPeer);
  if (eventOpened) eventConnection->WaitUntilClosed();
  return 0;
}
