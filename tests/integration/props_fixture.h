// A session on the default fake camera, opened fresh for each property test.
#pragma once

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/library_under_test.h"
#include "support/bytes.h"

namespace propstest {

using testenv::FromHex;

// A descriptor in library layout: the fields as given, already encoded.
inline std::vector<uint8_t> LibraryString(const std::string& text) {
  std::vector<uint8_t> out;
  if (text.empty()) {
    out.push_back(0);
    return out;
  }
  out.push_back(static_cast<uint8_t>(text.size() + 1));
  out.resize(1 + 260, 0);
  std::memcpy(out.data() + 1, text.data(), text.size());
  return out;
}

#if !defined(_WIN32)
// A lock directory of the test's own, so that whether a device lock is held
// can be seen from outside: its lock file then refuses a non-blocking flock.
// Locks opened while it exists live in it; the previous setting comes back
// when it goes.
class PrivateLockDirectory {
 public:
  PrivateLockDirectory() {
    if (const char* old = std::getenv("PTPCLASS_LOCK_DIR")) previous_ = old;
    char name[] = "/tmp/ptpclass-locktest-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
    setenv("PTPCLASS_LOCK_DIR", path_.c_str(), 1);
  }
  ~PrivateLockDirectory() {
    Mend();
    if (previous_.empty()) {
      unsetenv("PTPCLASS_LOCK_DIR");
    } else {
      setenv("PTPCLASS_LOCK_DIR", previous_.c_str(), 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateLockDirectory(const PrivateLockDirectory&) = delete;
  PrivateLockDirectory& operator=(const PrivateLockDirectory&) = delete;

  // True when any lock in the directory is held, by this process or another.
  bool AnyHeld() const {
    for (const auto& file : std::filesystem::directory_iterator(path_)) {
      if (!file.is_regular_file()) continue;
      const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
      close(fd);  // also drops the probe's own lock
      if (held) return true;
    }
    return false;
  }
  // Makes taking any lock of the directory fail until Mend, as an
  // interrupted wait does: the locks are held from here, and the thread that
  // broke them is signalled (handler without SA_RESTART) over and over, so
  // that its waits end. A lock the library holds already stays held.
  void Break() {
    for (const auto& file : std::filesystem::directory_iterator(path_)) {
      if (!file.is_regular_file()) continue;
      const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        held_.push_back(fd);
      } else if (fd >= 0) {
        close(fd);
      }
    }
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previousAction_);
    interrupting_ = true;
    interrupter_ = std::thread([this, target = pthread_self()] {
      while (interrupting_) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void Mend() {
    interrupting_ = false;
    if (interrupter_.joinable()) interrupter_.join();
    sigaction(SIGUSR1, &previousAction_, nullptr);
    for (int fd : held_) close(fd);
    held_.clear();
  }
  size_t FileCount() const {
    size_t n = 0;
    for (const auto& file : std::filesystem::directory_iterator(path_)) n += file.is_regular_file();
    return n;
  }

 private:
  std::string path_;
  std::string previous_;
  std::vector<int> held_;
  std::atomic<bool> interrupting_{false};
  std::thread interrupter_;
  struct sigaction previousAction_ {};
};
#endif  // lock files are the POSIX backend's

class FakeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    transport()->Reset();
    cameraData()->Reset();
    device = testenv::OpenFakeSession(lib);
    ASSERT_NE(device, 0u);
    ClearLogs();
  }
  void TearDown() override {
    // Every block of the test reached the transport zeroed.
    for (const std::string& stale : lib.transport()->StaleBlocks()) ADD_FAILURE() << stale;
    if (device != 0) {
      EXPECT_EQ(lib->CloseSession(device), 0);
    }
  }
  void ClearLogs() {
    transport()->commands.clear();
    transport()->calls.clear();
    cameraData()->calls.clear();
    cameraData()->dependencyLists.clear();
  }
  fake::Transport* transport() { return lib.transport(); }
  fake::CameraData* cameraData() { return lib.cameraData(); }
  // The opcodes sent since the last ClearLogs.
  std::vector<uint16_t> Opcodes() { return transport()->Opcodes(); }

  testenv::LibraryUnderTest lib{"fake"};
  uint32_t device = 0;
};

inline uint32_t Tag(uint32_t field) { return 0x10140000 | field; }

// The private slots behind the interface, reached through the object's
// method table as the library's own callers reach them.
#if defined(_WIN32)
// Methods take the object in ECX there (__thiscall): a class that adds slot 95
// to the interface calls it with the compiler's member convention.
class WithSessionPropSlot : public ptpclass::CPTPClass {
 public:
  virtual int32_t GetSessionPropValue(uint32_t device, uint32_t code, void* out) = 0;
};

inline int32_t GetSessionPropValue(ptpclass::CPTPClass* api, uint32_t device, uint32_t code,
                                   void* out) {
  return reinterpret_cast<WithSessionPropSlot*>(api)->GetSessionPropValue(device, code, out);
}
#else
inline int32_t GetSessionPropValue(ptpclass::CPTPClass* api, uint32_t device, uint32_t code,
                                   void* out) {
  using Fn = int32_t (*)(ptpclass::CPTPClass*, uint32_t, uint32_t, void*);
  auto table = *reinterpret_cast<void* const* const*>(api);
  return reinterpret_cast<Fn>(table[95])(api, device, code, out);
}
#endif

}  // namespace propstest
