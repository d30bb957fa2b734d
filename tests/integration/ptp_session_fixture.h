// A fake camera session for the standard and chunked object operations: the
// fake transport reset, a session open with chosen transfer limits, the open's
// own traffic cleared, and the session closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/library_under_test.h"

namespace ptptest {

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Bytes 0, 1, 2, ... (mod 251, so chunks of powers of two differ).
inline std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib.transport(), nullptr);
    lib.transport()->Reset();
  }
  void TearDown() override {
    if (device != 0) {
      EXPECT_EQ(lib->CloseSession(device), 0);
    }
    lib.transport()->Reset();
  }
  // Opens the default camera with these limits; modelType 1 also makes a
  // chunked read stop as soon as its caller cancels.
  void Open(uint32_t maxRead = 0x100000, uint32_t maxWrite = 0x100000, uint32_t modelType = 0) {
    fake::Transport& t = *lib.transport();
    t.cameras.at(0).modelType = modelType;
    t.SetU32Property(0xD02E, maxRead);
    t.SetU32Property(0xD02F, maxWrite);
    uint32_t result = 0;
    device = testenv::OpenFakeSession(lib, &result);
    ASSERT_NE(device, 0u) << "open failed with " << result;
    t.commands.clear();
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

  testenv::LibraryUnderTest lib{"fake"};
  testenv::Recorder recorder;
  uint32_t device = 0;
};

}  // namespace ptptest
