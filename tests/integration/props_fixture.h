// A session on the default fake camera, opened fresh for each property test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/library_under_test.h"

namespace propstest {

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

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
inline int32_t GetSessionPropValue(ptpclass::CPTPClass* api, uint32_t device, uint32_t code,
                                   void* out) {
  using Fn = int32_t (*)(ptpclass::CPTPClass*, uint32_t, uint32_t, void*);
  auto table = *reinterpret_cast<void* const* const*>(api);
  return reinterpret_cast<Fn>(table[95])(api, device, code, out);
}

}  // namespace propstest
