// Loading the library and listing cameras, as an application does.
#include <gtest/gtest.h>

#include <cstring>

#include "support/host.h"
#include "support/library_under_test.h"

namespace {

using testenv::LibraryUnderTest;
using testenv::Recorder;

TEST(Frame, FactoryReturnsOneObjectThatOutlivesFree) {
  LibraryUnderTest lib("fake");
  void* handle = testhost::LoadModule(lib.directory() + "/" + testhost::LibraryFileName());
  ASSERT_NE(handle, nullptr);
  auto get = reinterpret_cast<ptpclass::CPTPClass* (*)()>(
      testhost::Resolve(handle, "pGet_qxCPTPClass"));
  auto release = reinterpret_cast<void (*)()>(testhost::Resolve(handle, "Free_qxCPTPClass"));
  ASSERT_NE(get, nullptr);
  ASSERT_NE(release, nullptr);
  EXPECT_EQ(get(), get());
  EXPECT_EQ(get(), lib.api());
  release();
  uint32_t prefix = 0, element = 0;
  EXPECT_EQ(get()->GetDataTypeSizes(0xFFFF, &prefix, &element), 0);
  testhost::UnloadModule(handle);
}

TEST(Frame, WithoutTransportEverythingThatNeedsItIsNotLoaded) {
  LibraryUnderTest lib("no-transport");
  Recorder recorder;
  auto cb = recorder.callbacks();
  uint32_t count = 0;
  EXPECT_EQ(lib->GetCameraModels(&count, &cb), 7);
  ptpclass::CameraModelEntry entry = fake::MakeEntry("Cam", "a\\b");
  uint32_t device = 0;
  EXPECT_EQ(lib->OpenSession(&entry, [](uint32_t, uint32_t, uint32_t, uintptr_t) PTPCLASS_STDCALL { return 0; },
                             0, &device, 0),
            7);
  EXPECT_EQ(lib->GetModelPropValue("Cam", 0x5001, nullptr, nullptr, &count), 7);
  EXPECT_TRUE(recorder.begins.empty());
}

TEST(Frame, MissingCameraDataLeavesTransportUsable) {
  LibraryUnderTest lib("no-cameradata");
  ASSERT_NE(lib.transport(), nullptr);
  lib.transport()->Reset();
  Recorder recorder;
  auto cb = recorder.callbacks();
  uint32_t count = 0;
  EXPECT_EQ(lib->GetCameraModels(&count, &cb), 0);
  EXPECT_EQ(count, 1u);
  uint32_t size = 0;
  EXPECT_EQ(lib->GetModelPropValue("FakeCam", 0x5001, nullptr, nullptr, &size), 7);
  EXPECT_EQ(lib->EnumCamModelName(1, 2), 7);
}

class Enumeration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib.transport(), nullptr);
    lib.transport()->Reset();
  }
  LibraryUnderTest lib{"fake"};
  Recorder recorder;
};

TEST_F(Enumeration, DeliversEachEntryAs340ByteItem) {
  auto second = fake::MakeEntry("Second", "ptpip\\127.0.0.1:15740", 1);
  lib.transport()->cameras.push_back(second);
  auto cb = recorder.callbacks();
  uint32_t count = 0;
  ASSERT_EQ(lib->GetCameraModels(&count, &cb), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(recorder.begins, std::vector<uint32_t>{3});
  EXPECT_EQ(recorder.ends, 1);
  ASSERT_EQ(recorder.items.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& item = recorder.items[i];
    EXPECT_EQ(item.size, 340u);
    EXPECT_EQ(item.tag, 0x00010000u);
    EXPECT_EQ(item.count, 1u);
    EXPECT_EQ(item.elementSize, 328u);
    EXPECT_EQ(std::memcmp(item.bytes.data() + 12, &lib.transport()->cameras[i], 328), 0);
  }
}

TEST_F(Enumeration, NoCameraGivesBeginAndEndOnly) {
  lib.transport()->cameras.clear();
  recorder.endError = 0x55;
  auto cb = recorder.callbacks();
  uint32_t count = 9;
  EXPECT_EQ(lib->GetCameraModels(&count, &cb), 0x55);  // onEnd's code
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(recorder.begins.size(), 1u);
  EXPECT_EQ(recorder.ends, 1);
  EXPECT_TRUE(recorder.items.empty());
}

TEST_F(Enumeration, CallbackErrorsStopTheDelivery) {
  lib.transport()->cameras.push_back(fake::MakeEntry("B", "x\\2"));
  lib.transport()->cameras.push_back(fake::MakeEntry("C", "x\\3"));
  {
    Recorder r;
    r.itemError = 0x77;
    r.itemErrorAt = 0;
    r.endError = 0x99;
    auto cb = r.callbacks();
    uint32_t count = 0;
    EXPECT_EQ(lib->GetCameraModels(&count, &cb), 0x77);  // the item's error wins over onEnd's
    EXPECT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.ends, 1);
  }
  {
    Recorder r;
    r.beginError = 0x66;
    auto cb = r.callbacks();
    uint32_t count = 0;
    EXPECT_EQ(lib->GetCameraModels(&count, &cb), 0x66);
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(r.ends, 0);
  }
  // The enumeration lock was released on every path.
  auto cb = recorder.callbacks();
  uint32_t count = 0;
  EXPECT_EQ(lib->GetCameraModels(&count, &cb), 0);
}

TEST_F(Enumeration, TransportFailureCallsNoCallback) {
  lib.transport()->listResult = 0x2FF;
  auto cb = recorder.callbacks();
  uint32_t count = 0;
  EXPECT_EQ(lib->GetCameraModels(&count, &cb), 0x2FF);
  EXPECT_TRUE(recorder.begins.empty());
  EXPECT_EQ(recorder.ends, 0);
}

TEST_F(Enumeration, BadArgumentsAreRefusedBeforeTheTransport) {
  auto cb = recorder.callbacks();
  uint32_t count = 0;
  EXPECT_EQ(lib->GetCameraModels(nullptr, &cb), 96);
  EXPECT_EQ(lib->GetCameraModels(&count, nullptr), 96);
  for (auto clear : {+[](ptpclass::CallerCallbacks& c) { c.onBegin = nullptr; },
                     +[](ptpclass::CallerCallbacks& c) { c.onEnd = nullptr; },
                     +[](ptpclass::CallerCallbacks& c) { c.onItem = nullptr; }}) {
    auto partial = recorder.callbacks();
    clear(partial);
    EXPECT_EQ(lib->GetCameraModels(&count, &partial), 96);
  }
  EXPECT_TRUE(lib.transport()->calls.empty());
}

}  // namespace
