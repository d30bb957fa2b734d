// A session on the virtual camera through libptpclass.so, the real transport
// and the real camera-data library, each test on a fresh storage directory.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/files.h"
#include "host/text.h"
#include "ptpclass/results.h"
#include "support/event_log.h"
#include "support/host.h"
#include "support/library_under_test.h"

namespace e2e {

// The transfer limits the camera reports: small, so that the sample images
// take several chunks.
inline constexpr uint32_t kMaxRead = 8192;
inline constexpr uint32_t kMaxWrite = 4096;
inline constexpr uint32_t kStorage = 0x00010001;
inline constexpr uint32_t kFromCamera = ptpclass::kEventFromCamera;
inline constexpr uint32_t kReleasesLock = ptpclass::kEventReleasesParkedLock;

using testenv::EventLog;

inline std::string ItemText(const testenv::Recorder::Item& item) {
  if (item.bytes.size() <= 12) return {};
  const char* text = reinterpret_cast<const char*>(item.bytes.data() + 12);
  return std::string(text, strnlen(text, item.bytes.size() - 12));
}

inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed = 0) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 31 + seed) % 251);
  return bytes;
}

class VirtualCamera : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = host::MakeUniqueFolder(host::JoinPath(host::TempFolder(), "ptpclass-e2e-"));
    ASSERT_FALSE(root.empty());
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "1");
    testhost::SetEnvironment("PTPCLASS_TRANSPORT_CONFIG", (root + "/no-config.json").c_str());
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_MAX_READ", std::to_string(kMaxRead).c_str());
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_MAX_WRITE", std::to_string(kMaxWrite).c_str());
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_CHUNK_TIMEOUT_MS", "300");
  }
  static void TearDownTestSuite() { host::RemoveTree(root); }

  void SetUp() override {
    store = root + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_STORAGE", store.c_str());
    testenv::Recorder cameras;
    auto cb = cameras.callbacks();
    uint32_t count = 0;
    ASSERT_EQ(lib->GetCameraModels(&count, &cb), 0);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(cameras.items.size(), 1u);
    ASSERT_EQ(cameras.items[0].bytes.size(), 12 + sizeof entry);
    std::memcpy(&entry, cameras.items[0].bytes.data() + 12, sizeof entry);
    ASSERT_EQ(lib->OpenSession(&entry, &EventLog::Record, reinterpret_cast<uintptr_t>(&events),
                               &device, 0),
              0);
    ASSERT_NE(device, 0u);
  }
  void TearDown() override {
    if (device != 0) {
      EXPECT_EQ(lib->CloseSession(device), 0);
    }
  }

  std::vector<uint32_t> Handles(uint32_t format = 0, uint32_t parent = 0) {
    testenv::Recorder r;
    auto cb = r.callbacks();
    EXPECT_EQ(lib->GetObjectHandles(device, 0xFFFFFFFF, format, parent, &cb), 0);
    return r.items.size() == 1 ? r.items[0].U32s() : std::vector<uint32_t>{};
  }
  ptpclass::ObjectInfoRecord Info(uint32_t handle) {
    ptpclass::ObjectInfoRecord info{};
    EXPECT_EQ(lib->GetObjectInfo(device, handle, &info), 0);
    return info;
  }
  uint32_t SizeOf(uint32_t handle) {
    uint32_t size = Info(handle).ObjectCompressedSize;
    return size;
  }
  // The whole object through the chunked read of GetObject.
  std::vector<uint8_t> Download(uint32_t handle) {
    testenv::Recorder r;
    auto cb = r.callbacks();
    EXPECT_EQ(lib->GetObject(device, handle, SizeOf(handle), &cb, 0), 0);
    return r.Joined();
  }
  // Announces an object of format 0x3000 under the storage's root.
  uint32_t Announce(const std::string& name, uint32_t size, uint32_t parent = 0xFFFFFFFF) {
    ptpclass::ObjectInfoRecord info{};
    info.StorageID = kStorage;
    info.ObjectFormat = 0x3000;
    info.ObjectCompressedSize = size;
    std::strncpy(info.filename, name.c_str(), sizeof info.filename - 1);
    uint32_t storageOut = 0, parentOut = 0, handle = 0;
    EXPECT_EQ(lib->SendObjectInfo(device, kStorage, parent, &info, &storageOut, &parentOut, &handle),
              0);
    EXPECT_EQ(storageOut, kStorage);
    return handle;
  }

  static inline std::string root;
  testenv::LibraryUnderTest lib{"real"};
  std::string store;
  ptpclass::CameraModelEntry entry{};
  EventLog events;
  uint32_t device = 0;
};

}  // namespace e2e
