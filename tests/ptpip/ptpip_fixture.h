// A PTP/IP server on a free loopback port over a host directory, and the
// clients the tests talk to it with: the initiator, and a raw connection
// that can send anything at all.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "initiator.h"
#include "packets.h"
#include "ptpcore/response_codes.h"
#include "server.h"

extern char** environ;

namespace ptpip_test {

inline constexpr uint32_t kStorage = 0x00010001;

inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed = 0) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 31 + seed) % 251);
  return bytes;
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/ptpip-test-XXXXXX";
    if (::mkdtemp(pattern)) path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

 private:
  std::string path_;
};

inline std::unique_ptr<ptpip::Server> StartServer(const std::string& dir,
                                                  uint32_t maxRead = 1 << 20,
                                                  ptpip::Millis ioTimeout = 2000,
                                                  std::chrono::milliseconds chunkIdle =
                                                      std::chrono::milliseconds(30000),
                                                  std::function<void(ptpip::ServerOptions&)>
                                                      adjust = nullptr) {
  virtualcam::CameraSettings camera;
  camera.maxReadSize = maxRead;
  camera.chunkIdleTimeout = chunkIdle;
  std::vector<virtualcam::StorageConfig> storages;
  storages.push_back({kStorage, virtualcam::MakeHostDirectoryStorage(dir)});
  ptpip::ServerOptions options;
  options.port = 0;
  options.friendlyName = u"Test Camera";
  options.initTimeout = 1000;
  options.ioTimeout = ioTimeout;
  options.probeTimeout = 300;  // within the initiators' 2 s handshake
  options.maxConnectionsPerPeer = 8;  // every test peer is on loopback
  if (adjust) adjust(options);
  auto server = std::make_unique<ptpip::Server>(options, camera, std::move(storages));
  std::string error;
  EXPECT_TRUE(server->Start(&error)) << error;
  return server;
}

inline ptpip::InitiatorOptions Options(uint16_t port) {
  ptpip::InitiatorOptions o;
  o.port = port;
  o.connectTimeout = 2000;
  o.ioTimeout = 2000;
  o.guid[0] = 0x42;
  return o;
}

inline std::unique_ptr<ptpip::Initiator> Connect(uint16_t port, uint32_t* failReason = nullptr) {
  ptpip::ConnectStatus status;
  std::string error;
  return ptpip::Initiator::Connect(Options(port), &status, &error, failReason);
}

// Answers the camera's probes on an initiator's event connection, as a
// live initiator's event thread does.
class KeepAnswering {
 public:
  explicit KeepAnswering(ptpip::Initiator& initiator)
      : thread_([this, &initiator] {
          while (!stop_) {
            initiator.PollEvents(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~KeepAnswering() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs one transaction; data in goes to *in (resized to what came).
inline ptpcore::Reply RunOp(ptpip::Initiator& initiator, uint32_t* transactionId, uint16_t code,
                            std::vector<uint32_t> params = {}, std::vector<uint8_t>* in = nullptr,
                            const std::vector<uint8_t>* out = nullptr, bool* linkOk = nullptr,
                            size_t capacity = 4u << 20) {
  ptpcore::Command request;
  request.code = code;
  request.transactionId = code == 0x1002 ? 0 : (*transactionId)++;
  for (uint32_t p : params) request.params[request.paramCount++] = p;
  if (out) {
    request.hasOutData = true;
    request.outData = out->data();
    request.outSize = out->size();
  }
  std::vector<uint8_t> scratch;
  if (!in) in = &scratch;
  in->resize(capacity);
  ptpcore::Reply reply;
  bool ok = initiator.Transact(request, in->data(), in->size(), &reply);
  in->resize(reply.stored);
  if (linkOk) *linkOk = ok;
  else EXPECT_TRUE(ok) << "transaction 0x" << std::hex << code;
  return reply;
}

inline void OpenSession(ptpip::Initiator& initiator, uint32_t* transactionId) {
  *transactionId = 1;
  ASSERT_EQ(RunOp(initiator, transactionId, 0x1002, {1}).code, ptpcore::rc::kOK);
}

inline std::vector<uint32_t> Handles(ptpip::Initiator& initiator, uint32_t* transactionId) {
  std::vector<uint8_t> data;
  RunOp(initiator, transactionId, 0x1007, {0xFFFFFFFF, 0, 0}, &data);
  std::vector<uint32_t> handles;
  if (data.size() < 4) return handles;
  uint32_t count = 0;
  std::memcpy(&count, data.data(), 4);
  for (uint32_t i = 0; i < count && 4 + 4 * size_t(i) + 4 <= data.size(); ++i) {
    uint32_t h = 0;
    std::memcpy(&h, data.data() + 4 + 4 * i, 4);
    handles.push_back(h);
  }
  return handles;
}

// An ObjectInfo dataset announcing a plain file in the storage's root.
inline std::vector<uint8_t> ObjectInfo(const std::string& name, uint32_t size) {
  std::vector<uint8_t> d;
  auto u16 = [&](uint16_t v) {
    d.push_back(uint8_t(v));
    d.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i)));
  };
  auto str = [&](const std::string& s) {
    if (s.empty()) {
      d.push_back(0);
      return;
    }
    d.push_back(uint8_t(s.size() + 1));
    for (char c : s) u16(uint16_t(uint8_t(c)));
    u16(0);
  };
  u32(kStorage);
  u16(0x3000);  // undefined non-image
  u16(0);
  u32(size);
  u16(0);
  for (int i = 0; i < 6; ++i) u32(0);  // thumb size, width, height; image width, height, depth
  u32(0);                              // parent: root
  u16(0);
  u32(0);
  u32(0);
  str(name);
  str("");
  str("");
  str("");
  return d;
}

// A connection that sends whatever the test wants.
class RawClient {
 public:
  explicit RawClient(uint16_t port) {
    std::string error;
    ptpip::Socket socket = ptpip::ConnectTcp("127.0.0.1", port, 2000, &error);
    connected_ = socket.valid();
    channel_ = std::make_unique<ptpip::Channel>(std::move(socket), 2000);
  }
  bool connected() const { return connected_; }
  bool Send(const std::vector<uint8_t>& bytes) {
    return channel_->stream().Send(bytes.data(), bytes.size(), 2000) == ptpip::IoStatus::kOk;
  }
  ptpip::ReadStatus Read(ptpip::Incoming* in, ptpip::Millis wait = 3000) {
    return channel_->Read(in, wait);
  }
  // Whether the server closed the connection (within a few seconds).
  bool ClosedByServer() {
    ptpip::Incoming in;
    for (int i = 0; i < 8; ++i) {
      ptpip::ReadStatus s = channel_->Read(&in, 3000);
      if (s == ptpip::ReadStatus::kClosed) return true;
      if (s != ptpip::ReadStatus::kOk) return false;
      if (channel_->SkipPayload(&in) != ptpip::ReadStatus::kOk) return true;
    }
    return false;
  }
  // Init Command Request; the connection number, 0 when refused.
  uint32_t InitCommand(uint32_t version = ptpip::kProtocolVersion, uint32_t* failReason = nullptr) {
    ptpip::InitCommandRequest r;
    r.name = u"raw";
    r.version = version;
    Send(ptpip::EncodeInitCommandRequest(r));
    ptpip::Incoming in;
    if (Read(&in) != ptpip::ReadStatus::kOk) return 0;
    ptpip::InitCommandAck ack;
    if (in.type == ptpip::kInitFail && failReason) {
      ptpip::ParseU32Body(in.body.data(), in.body.size(), failReason);
    }
    if (in.type != ptpip::kInitCommandAck ||
        !ptpip::ParseInitCommandAck(in.body.data(), in.body.size(), &ack)) {
      return 0;
    }
    return ack.connectionNumber;
  }
  ptpip::Channel& channel() { return *channel_; }
  void Close() { channel_->stream().Shutdown(); }

 private:
  bool connected_ = false;
  std::unique_ptr<ptpip::Channel> channel_;
};

// The test server in a child process, for the cases that kill it.
class ServerProcess {
 public:
  ServerProcess(const std::string& dir, uint32_t maxRead) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string max = std::to_string(maxRead);
    const char* argv[] = {PTPIP_TEST_SERVER, dir.c_str(), max.c_str(), nullptr};
    if (posix_spawn(&pid_, PTPIP_TEST_SERVER, &actions, nullptr, const_cast<char**>(argv),
                    environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char line[16] = {};
    size_t got = 0;
    while (got < sizeof line - 1) {
      ssize_t n = ::read(out[0], line + got, 1);
      if (n <= 0 || line[got] == '\n') break;
      ++got;
    }
    ::close(out[0]);
    port_ = uint16_t(std::atoi(line));
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  uint16_t port() const { return port_; }
  void Kill(int signal) { ::kill(pid_, signal); }
  // The exit status, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace ptpip_test
