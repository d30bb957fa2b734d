// What the PTP/IP benchmarks share: a large object on disk, the camera served
// by a process of its own, and a session on it through the loaded library.
#pragma once

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/library_under_test.h"

extern char** environ;

namespace ptpip_bench {

constexpr size_t kPiece = 1u << 20;

// A file of size bytes, alone in a directory of the run's own.
struct ObjectFile {
  std::string dir, path;
  explicit ObjectFile(uint64_t size, const char* name = "BIG.BIN") {
    setenv("PTPCLASS_LOCK_DIR", "/tmp/ptpclass-bench-locks", 0);
    char pattern[] = "/tmp/ptpip-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    std::vector<char> piece(kPiece);
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 131 + 7);
    for (uint64_t at = 0; at < size; at += kPiece) out.write(piece.data(), std::streamsize(kPiece));
  }
  ~ObjectFile() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

// Runs argv with standard output to outFd (-1: inherited); the child's pid.
inline pid_t Spawn(const std::vector<std::string>& args, int outFd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The camera in a process of its own, as a network camera would be.
struct ServerProcess {
  pid_t pid = -1;
  uint16_t port = 0;
  ServerProcess(const std::string& dir, uint32_t maxRead, uint16_t wantedPort = 0) {
    std::string program = std::string(PTPCLASS_MODULE_DIR) + "/../bin/ptpip_test_server";
    int out[2];
    if (pipe(out) != 0) return;
    pid = Spawn({program, dir, std::to_string(maxRead), std::to_string(wantedPort)}, out[1]);
    close(out[1]);
    char line[16] = {};
    size_t got = 0;
    while (got < sizeof line - 1 && read(out[0], line + got, 1) == 1 && line[got] != '\n') ++got;
    close(out[0]);
    port = uint16_t(atoi(line));
  }
  ~ServerProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

inline int32_t IgnoreEvent(uint32_t, uint32_t, uint32_t, uintptr_t) { return 0; }
inline void Begin(uintptr_t, uint32_t, int32_t*) {}
inline void End(uintptr_t, int32_t*) {}
// Looks at the first byte of each piece, so the figures are the transfer.
inline void LookAtItem(uintptr_t userData, const void* item, uint32_t* size, int32_t*) {
  benchmark::DoNotOptimize(*static_cast<const uint8_t*>(item));
  *reinterpret_cast<uint64_t*>(userData) += *size;
}

// A session through the loaded library on the one network camera at port,
// and the first object's handle; device 0 when that failed.
struct NetworkSession {
  ptpclass::CPTPClass* api = nullptr;
  uint32_t device = 0;
  uint32_t handle = 0;

  NetworkSession(const std::string& dir, uint16_t port) {
    setenv("PTPCLASS_TRANSPORT_CONFIG", (dir + "/no-config.json").c_str(), 1);
    setenv("PTPCLASS_VIRTUAL_CAMERA", "0", 1);
    setenv("PTPCLASS_PTPIP_CAMERAS", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    static testenv::LibraryUnderTest* lib = new testenv::LibraryUnderTest("real");
    api = lib->api();
    testenv::Recorder listing;
    ptpclass::CallerCallbacks cb = listing.callbacks();
    uint32_t count = 0;
    ptpclass::CameraModelEntry entry{};
    if (api->GetCameraModels(&count, &cb) != 0 || listing.items.size() != 1 ||
        listing.items[0].size != 12 + sizeof entry) {
      return;
    }
    std::memcpy(&entry, listing.items[0].bytes.data() + 12, sizeof entry);
    if (api->OpenSession(&entry, IgnoreEvent, 0, &device, 0) != 0) return;
    testenv::Recorder handles;
    cb = handles.callbacks();
    api->GetObjectHandles(device, 0xFFFFFFFF, 0, 0, &cb);
    if (!handles.items.empty() && handles.items[0].size >= 16) {
      std::memcpy(&handle, handles.items[0].bytes.data() + 12, 4);
    }
  }
  ~NetworkSession() {
    if (device) api->CloseSession(device);
  }
  // The whole object with GetObject; false when it did not all come.
  bool Download(uint64_t size) {
    uint64_t total = 0;
    ptpclass::CallerCallbacks cb{};
    cb.onBegin = Begin;
    cb.onEnd = End;
    cb.userData = reinterpret_cast<uintptr_t>(&total);
    cb.onItem = LookAtItem;
    return api->GetObject(device, handle, uint32_t(size), &cb, 0) == 0 && total == size;
  }
};

// MB/s (10^6 bytes) of bytes moved in seconds.
// A listening socket on a free loopback port, its address in *address; -1
// when none can be had.
inline int LoopbackListener(sockaddr_in* address) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof *address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(address), &len) != 0) {
    if (listener >= 0) close(listener);
    return -1;
  }
  return listener;
}

inline double MegabytesPerSecond(double bytes, double seconds) {
  return seconds > 0 ? bytes / 1e6 / seconds : 0;
}

}  // namespace ptpip_bench
