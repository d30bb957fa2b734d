// A fake camera with one open session, for the vendor operation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "support/library_under_test.h"

namespace vendortest {

class VendorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib.transport(), nullptr);
    lib.transport()->Reset();
    device = testenv::OpenFakeSession(lib);
    ASSERT_NE(device, 0u);
    std::lock_guard guard(transport().mutex);
    transport().commands.clear();
  }
  void TearDown() override {
    // Every block of the test reached the transport zeroed.
    for (const std::string& stale : lib.transport()->StaleBlocks()) ADD_FAILURE() << stale;
    if (device != 0) lib->CloseSession(device);
  }

  fake::Transport& transport() { return *lib.transport(); }
  // Queues the reply to the next command.
  void Answer(fake::Reply reply) {
    std::lock_guard guard(transport().mutex);
    transport().queue.push_back(std::move(reply));
  }
  static fake::Reply Data(std::vector<uint8_t> data, int32_t result = 0) {
    fake::Reply reply;
    reply.data = std::move(data);
    reply.result = result;
    return reply;
  }
  std::vector<fake::Command> Commands() {
    std::lock_guard guard(transport().mutex);
    return transport().commands;
  }

  testenv::LibraryUnderTest lib{"fake"};
  testenv::Recorder recorder;
  uint32_t device = 0;
};

// bytes 0, 1, 2, ... of length n.
inline std::vector<uint8_t> Counting(size_t n, uint8_t first = 1) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

}  // namespace vendortest
