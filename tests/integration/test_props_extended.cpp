// The nine extended transport functions: forwarded unchanged, under the
// device lock unless the caller holds it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "integration/props_fixture.h"

namespace {

using propstest::PrivateLockDirectory;
using ptpclass::CPTPClass;

struct Forwarding {
  const char* function;
  // Calls the method on device; takeLock is used by the two that take it.
  std::function<int32_t(CPTPClass*, uint32_t device, int32_t takeLock)> call;
  // The arguments after the device as the fake logs them.
  const char* arguments;
  bool locksAlways;
};

uint8_t scratch[64];
uint32_t count;

const std::vector<Forwarding>& Table() {
  static const std::vector<Forwarding> table = {
      {"KTReadSetting",
       [](CPTPClass* api, uint32_t d, int32_t t) { return api->ReadSetting(d, 5, scratch, 9999, t); },
       " 0x5", false},
      {"KTWriteSetting",
       [](CPTPClass* api, uint32_t d, int32_t) { return api->WriteSetting(d, 7, scratch, 9999); },
       " 0x7", true},
      {"KTReleaseControlEx",
       [](CPTPClass* api, uint32_t d, int32_t) { return api->ReleaseControlEx(d, 1, 2, 3, 4, 5); },
       " 0x1 0x2 0x3 0x4 0x5", true},
      {"KTReleaseControlGetReleasedData",
       [](CPTPClass* api, uint32_t d, int32_t) {
         return api->ReleaseControlGetReleasedData(d, 6, 7, 8);
       },
       " 0x6 0x7 0x8", true},
      {"KTReleaseControlGetViewFinderData",
       [](CPTPClass* api, uint32_t d, int32_t) { return api->ReleaseControlGetViewFinderData(d, 9); },
       " 0x9", true},
      {"KTGetFunctionMapNum",
       [](CPTPClass* api, uint32_t d, int32_t t) { return api->GetFunctionMapNum(d, &count, t); },
       "", false},
      {"KTPutFile",
       [](CPTPClass* api, uint32_t d, int32_t) { return api->PutFile(d, 0xA, 0xB); },
       " 0xa 0xb", true},
      {"KTPutFileEx",
       [](CPTPClass* api, uint32_t d, int32_t) { return api->PutFileEx(d, 0xC, 0xD, 0xE, 0xF); },
       " 0xc 0xd 0xe 0xf", true},
      {"KTCreateDir",
       [](CPTPClass* api, uint32_t d, int32_t) { return api->CreateDir(d, 0x10); },
       " 0x10", true},
  };
  return table;
}

std::string Line(const char* function, uint32_t device, const char* arguments) {
  char head[96];
  std::snprintf(head, sizeof head, "%s 0x%x", function, device);
  return head + std::string(arguments);
}

// The session opens in the private lock directory: the base's SetUp runs
// after every member is there.
class Extended : public propstest::FakeSession {
 protected:
  void SetUp() override {
    FakeSession::SetUp();
    transport()->onExtended = [this](const char*, const uintptr_t*, int) {
      heldDuringCall = locks.AnyHeld();
    };
  }
  void TearDown() override {
    transport()->onExtended = nullptr;
    locks.Mend();
    FakeSession::TearDown();
    EXPECT_FALSE(locks.AnyHeld());
  }

  PrivateLockDirectory locks;
  bool heldDuringCall = false;
};

TEST_F(Extended, ArgumentsAndResultsPassUnchangedUnderTheLock) {
  for (const Forwarding& f : Table()) {
    transport()->calls.clear();
    transport()->extendedResults[f.function] = 0x2019;
    heldDuringCall = false;
    EXPECT_EQ(f.call(lib.api(), device, 1), 0x2019) << f.function;
    ASSERT_EQ(transport()->calls.size(), 1u) << f.function;
    EXPECT_EQ(transport()->calls[0], Line(f.function, device, f.arguments));
    EXPECT_TRUE(heldDuringCall) << f.function;
    EXPECT_FALSE(locks.AnyHeld()) << f.function;
    transport()->extendedResults.clear();
    EXPECT_EQ(f.call(lib.api(), device, 1), 0) << f.function;
  }
  EXPECT_TRUE(transport()->commands.empty());  // no PTP transaction, no id used
}

TEST_F(Extended, WithoutTheLockNoSessionIsLookedUp) {
  for (const Forwarding& f : Table()) {
    if (f.locksAlways) continue;
    for (int32_t takeLock : {0, 2, -1}) {  // anything but exactly 1
      transport()->calls.clear();
      heldDuringCall = true;
      EXPECT_EQ(f.call(lib.api(), 0x7777, takeLock), 0) << f.function << takeLock;
      EXPECT_EQ(transport()->calls, std::vector<std::string>{Line(f.function, 0x7777, f.arguments)});
      f.call(lib.api(), device, takeLock);
      EXPECT_FALSE(heldDuringCall) << f.function << takeLock;
    }
  }
}

TEST_F(Extended, LockingCallsNeedASessionAndItsLock) {
  for (const Forwarding& f : Table()) {
    transport()->calls.clear();
    EXPECT_EQ(f.call(lib.api(), 0x7777, 1), 96) << f.function;
    EXPECT_EQ(f.call(lib.api(), 0, 1), 96) << f.function;
    EXPECT_TRUE(transport()->calls.empty()) << f.function;
  }
  locks.Break();
  for (const Forwarding& f : Table()) {
    transport()->calls.clear();
    EXPECT_EQ(f.call(lib.api(), device, 1), 2) << f.function;
    EXPECT_TRUE(transport()->calls.empty()) << f.function;
    if (!f.locksAlways) {
      EXPECT_EQ(f.call(lib.api(), device, 0), 0) << f.function;
    }
  }
  locks.Mend();
}

TEST(ExtendedWithoutTransport, MissingFunctionsComeFirst) {
  testenv::LibraryUnderTest lib("no-transport");
  for (const Forwarding& f : Table()) {
    EXPECT_EQ(f.call(lib.api(), 0, 1), 7) << f.function;
    EXPECT_EQ(f.call(lib.api(), 0x7777, 0), 7) << f.function;
  }
  testenv::LibraryUnderTest partial("no-createdir");
  EXPECT_EQ(partial->CreateDir(0, 0), 7);
}

}  // namespace
