// A fake camera session for the standard and chunked object operations: the
// fake transport reset, a session open with chosen transfer limits, the open's
// own traffic cleared, and the session closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/library_under_test.h"
#include "support/bytes.h"

namespace ptptest {

using testenv::FromHex;

// A field of a packed record, by value: a reference to it may be misaligned.
template <typename T>
T Value(T field) {
  return field;
}

// Bytes 0, 1, 2, ... (mod 251, so chunks of powers of two differ).
inline std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

// One request as the camera saw it: opcode and parameters.
struct Request {
  uint16_t opcode;
  std::vector<uint32_t> params;
  bool operator==(const Request&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Request& r) {
  out << std::hex << "0x" << r.opcode << "(";
  for (size_t i = 0; i < r.params.size(); ++i) out << (i ? ", " : "") << std::dec << r.params[i];
  return out << ")";
}

// Runs a call on a thread of its own, so that a call that waits on a lock
// shows as a call that has not finished instead of a test that hangs. What
// the call touches must be owned by the call (it may outlive the test).
class Background {
 public:
  explicit Background(std::function<int32_t()> call) {
    auto done = std::make_shared<std::promise<int32_t>>();
    result_ = done->get_future().share();
    thread_ = std::thread([call = std::move(call), done] { done->set_value(call()); });
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() {
    // Still waiting means a lock was never given back: the test has failed
    // already, and the thread is left to the process's end.
    if (Finished(std::chrono::seconds(10))) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  bool Finished(std::chrono::milliseconds wait) {
    return result_.wait_for(wait) == std::future_status::ready;
  }
  // Still waiting after a short while.
  bool Blocked() { return !Finished(std::chrono::milliseconds(100)); }
  // The call's result once it finishes; -1 when it never does.
  int32_t Result() { return Finished(std::chrono::seconds(10)) ? result_.get() : -1; }

 private:
  std::shared_future<int32_t> result_;
  std::thread thread_;
};

// GetNumObjects from another thread: it finishes only once the device lock
// is free, so it shows whether something still holds it.
class LockProbe : public Background {
 public:
  LockProbe(ptpclass::CPTPClass* api, uint32_t device)
      : Background([api, device] {
          uint32_t count = 0;
          return api->GetNumObjects(device, 0, 0, 0, &count);
        }) {}
};

// onSupply/onProgress of an upload, with the ways a caller can behave beyond
// the Recorder's: the bytes to hand out are supply, the lengths offered
// supplyRequests.
struct Upload : testenv::Recorder {
  uint32_t largestPiece = UINT32_MAX;  // supplies at most this much per call
  int emptyAt = -1;                    // the n-th supply (0-based) supplies nothing
  int failAt = -1;                     // the n-th supply stores supplyError
  int32_t supplyError = 0;
  bool clearsErr = false;  // stores 0 in err on every supply
  std::vector<int32_t> errOnEntry;

  static void PTPCLASS_STDCALL OnSupply(uintptr_t userData, void* buffer, uint32_t* length, int32_t* err) {
    Upload& u = static_cast<Upload&>(*reinterpret_cast<testenv::Recorder*>(userData));
    const int call = static_cast<int>(u.supplyRequests.size());
    u.supplyRequests.push_back(*length);
    u.errOnEntry.push_back(*err);
    if (u.clearsErr) *err = 0;
    if (call == u.failAt) {
      *err = u.supplyError;
      return;
    }
    size_t n = std::min<size_t>({u.supply.size() - u.supplied, *length, u.largestPiece});
    if (call == u.emptyAt) n = 0;
    std::memcpy(buffer, u.supply.data() + u.supplied, n);
    u.supplied += n;
    *length = static_cast<uint32_t>(n) + u.supplyOverReport;
  }
  // An upload's callbacks: no onItem.
  ptpclass::CallerCallbacks callbacks(uint16_t progressMode = 0) {
    ptpclass::CallerCallbacks cb = Recorder::callbacks(progressMode);
    cb.onSupply = OnSupply;
    cb.onItem = nullptr;
    return cb;
  }
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib.transport(), nullptr);
    lib.transport()->Reset();
  }
  void TearDown() override {
    // Every block of the test reached the transport zeroed.
    for (const std::string& stale : lib.transport()->StaleBlocks()) ADD_FAILURE() << stale;
    if (device != 0) {
      EXPECT_EQ(lib->CloseSession(device), 0);
    }
    lib.transport()->Reset();
  }
  // Opens the default camera with these limits. stopAtOnce: whether the
  // camera's capability word lets a chunked read stop as soon as its caller
  // cancels (else the rest is read and dropped).
  void Open(uint32_t maxRead = 0x100000, uint32_t maxWrite = 0x100000, bool stopAtOnce = true) {
    fake::Transport& t = *lib.transport();
    t.SetU32Property(0xD02E, maxRead);
    t.SetU32Property(0xD02F, maxWrite);
    t.SetU32Property(0xD030, stopAtOnce ? 0x00100000 : 0);
    uint32_t result = 0;
    device = testenv::OpenFakeSession(lib, &result);
    ASSERT_NE(device, 0u) << "open failed with " << result;
    t.commands.clear();
  }
  // Closes the session and opens a fresh one with other limits.
  void Reopen(uint32_t maxRead, uint32_t maxWrite, bool stopAtOnce = true) {
    if (device != 0) {
      EXPECT_EQ(lib->CloseSession(device), 0);
    }
    device = 0;
    transport().handlers.clear();
    transport().queue.clear();
    Open(maxRead, maxWrite, stopAtOnce);
  }
  // True when another thread can take the device lock; the probe's request
  // is dropped from the record.
  bool LockFree() {
    const size_t before = commands().size();
    const int32_t result = LockProbe(lib.api(), device).Result();
    if (commands().size() > before) commands().pop_back();
    return result == 0;
  }
  fake::Transport& transport() { return *lib.transport(); }
  std::vector<fake::Command>& commands() { return lib.transport()->commands; }
  // Answers every request of opcode with these data.
  void Answer(uint16_t opcode, std::vector<uint8_t> data) {
    transport().handlers[opcode] = [data](const fake::Command&) {
      fake::Reply reply;
      reply.data = data;
      return reply;
    };
  }
  // Answers 0x901B requests from an object's bytes, as a camera does.
  void ServeObject(std::vector<uint8_t> object) {
    transport().handlers[0x901B] = [object](const fake::Command& c) {
      fake::Reply reply;
      const size_t offset = c.header.params[1], length = c.header.params[2];
      if (offset < object.size()) {
        const size_t n = std::min(length, object.size() - offset);
        reply.data.assign(object.begin() + offset, object.begin() + offset + n);
      }
      reply.params[0] = static_cast<uint32_t>(reply.data.size());
      return reply;
    };
  }
  static std::vector<uint32_t> Params(const fake::Command& c) {
    return std::vector<uint32_t>(c.header.params, c.header.params + c.header.paramCount);
  }
  // Every recorded request, in order.
  std::vector<Request> Requests() {
    std::vector<Request> out;
    for (const fake::Command& c : commands()) out.push_back({c.header.opcode, Params(c)});
    return out;
  }
  // The outgoing data of every recorded request, joined.
  std::vector<uint8_t> SentData() {
    std::vector<uint8_t> out;
    for (const fake::Command& c : commands()) out.insert(out.end(), c.data.begin(), c.data.end());
    return out;
  }

  testenv::LibraryUnderTest lib{"fake"};
  testenv::Recorder recorder;
  uint32_t device = 0;
};

}  // namespace ptptest
