// What loading with missing companions leaves usable, and what unloading does.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/library_under_test.h"

namespace {

using testenv::LibraryUnderTest;

size_t CountCalls(fake::Transport* t, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(t->calls.begin(), t->calls.end(), [&](const auto& c) {
    return c.rfind(prefix, 0) == 0;
  }));
}

TEST(PartialInitialize, MissingTransportFunctionKeepsTheOthersButSkipsCameraData) {
  LibraryUnderTest lib("no-createdir");
  ASSERT_NE(lib.transport(), nullptr);
  lib.transport()->Reset();
  uint32_t result = 0;
  const uint32_t device = testenv::OpenFakeSession(lib, &result);
  ASSERT_NE(device, 0u) << result;
  EXPECT_EQ(lib->CreateDir(device, 0), 7);
  uint32_t size = 0;
  EXPECT_EQ(lib->GetModelPropValue("FakeCam", 0x5001, nullptr, nullptr, &size), 7);
  EXPECT_EQ(lib->GetFunctionMapNum(device, &size, 1), 0);
  EXPECT_EQ(lib->CloseSession(device), 0);
}

TEST(Teardown, UnloadClosesEverySessionThroughTheTransport) {
  LibraryUnderTest lib("fake");
  fake::Transport* transport = lib.transport();
  ASSERT_NE(transport, nullptr);
  transport->Reset();
  const uint32_t first = testenv::OpenFakeSession(lib);
  const uint32_t second = testenv::OpenFakeSession(lib);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  transport->calls.clear();
  lib.Unload();
  EXPECT_EQ(CountCalls(transport, "BRCloseSession"), 2u);
  EXPECT_FALSE(transport->sessions[first].open);
  EXPECT_FALSE(transport->sessions[second].open);
}

TEST(Teardown, SessionWhoseCloseFailsIsDroppedAfterOneTry) {
  LibraryUnderTest lib("fake");
  fake::Transport* transport = lib.transport();
  ASSERT_NE(transport, nullptr);
  transport->Reset();
  ASSERT_NE(testenv::OpenFakeSession(lib), 0u);
  ASSERT_NE(testenv::OpenFakeSession(lib), 0u);
  transport->closeResult = 0x2003;
  transport->calls.clear();
  lib.Unload();  // returns: no endless retry
  EXPECT_EQ(CountCalls(transport, "BRCloseSession"), 2u);
  transport->Reset();
}

}  // namespace
