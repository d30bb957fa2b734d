// The host's named lock on its own, with objects of the test's choosing: the
// library's lock tests (tests/unit) cover it again behind the library's
// folder and naming policy, across processes and under fault injection.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "host/named_lock.h"
#include "host/process.h"
#include "host_test_folder.h"

namespace {

using namespace std::chrono_literals;

host::SystemLockObjects Objects(const hosttest::ScratchFolder& scratch, const std::string& what) {
  host::SystemLockObjects objects;
  objects.file = scratch / what;
  const std::string tail = what + "-" + std::to_string(host::ProcessId());
  objects.semaphore = "Local\\host-test-lock-" + tail;
  objects.waiters = "Local\\host-test-waiters-" + tail;
  objects.holder = "Local\\host-test-holder-" + tail;
  return objects;
}

TEST(HostNamedLock, ExcludesEveryHandleAndOnlyTheHolderReleases) {
  hosttest::ScratchFolder scratch;
  const host::SystemLockObjects objects = Objects(scratch, "one");
  host::SystemLock* first = host::OpenSystemLock(objects);
  host::SystemLock* second = host::OpenSystemLock(objects);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(host::SystemLockIsFree(objects));

  ASSERT_EQ(host::AcquireSystemLock(first), 0);
  EXPECT_TRUE(host::HoldsSystemLock(first));
  EXPECT_FALSE(host::HoldsSystemLock(second));
  EXPECT_FALSE(host::SystemLockIsFree(objects));
  EXPECT_EQ(host::ReleaseSystemLock(second), -1) << "a handle that does not hold released";
  EXPECT_FALSE(host::SystemLockIsFree(objects));

  // Not re-entrant: through the same handle and through another, both wait.
  auto again = std::async(std::launch::async, [first] { return host::AcquireSystemLock(first); });
  auto other = std::async(std::launch::async, [second] { return host::AcquireSystemLock(second); });
  EXPECT_EQ(again.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ(other.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(host::ReleaseSystemLock(first), 0);  // another thread than the acquire's
  // One of the two waiters gets it, and only one; its release lets the other in.
  struct Waiter {
    std::future<int>* result;
    host::SystemLock* handle;
  } waiters[] = {{&again, first}, {&other, second}};
  for (int round = 0; round < 2; ++round) {
    Waiter* won = nullptr;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (won == nullptr && std::chrono::steady_clock::now() < until) {
      for (Waiter& w : waiters) {
        if (won == nullptr && w.result->valid() &&
            w.result->wait_for(5ms) == std::future_status::ready) {
          won = &w;
        }
      }
    }
    ASSERT_NE(won, nullptr) << "no waiter got the lock";
    EXPECT_EQ(won->result->get(), 0);
    for (Waiter& w : waiters) {
      if (&w != won && w.result->valid()) {
        EXPECT_EQ(w.result->wait_for(100ms), std::future_status::timeout);
      }
    }
    EXPECT_EQ(host::ReleaseSystemLock(won->handle), 0);
  }
  EXPECT_TRUE(host::SystemLockIsFree(objects));

  // Closing a handle that holds the lock releases it.
  ASSERT_EQ(host::AcquireSystemLock(second), 0);
  host::CloseSystemLock(second);
  EXPECT_TRUE(host::SystemLockIsFree(objects));
  host::CloseSystemLock(first);
}

TEST(HostNamedLock, DifferentObjectsAreDifferentLocksAndNothingIsNoLock) {
  hosttest::ScratchFolder scratch;
  const host::SystemLockObjects a = Objects(scratch, "a"), b = Objects(scratch, "b");
  host::SystemLock* lockA = host::OpenSystemLock(a);
  host::SystemLock* lockB = host::OpenSystemLock(b);
  ASSERT_TRUE(lockA && lockB);
  ASSERT_EQ(host::AcquireSystemLock(lockA), 0);
  EXPECT_TRUE(host::SystemLockIsFree(b));
  EXPECT_EQ(host::AcquireSystemLock(lockB), 0);
  EXPECT_EQ(host::ReleaseSystemLock(lockB), 0);
  EXPECT_EQ(host::ReleaseSystemLock(lockA), 0);
  host::CloseSystemLock(lockA);
  host::CloseSystemLock(lockB);

  EXPECT_EQ(host::OpenSystemLock(host::SystemLockObjects{}), nullptr);
  EXPECT_EQ(host::AcquireSystemLock(nullptr), -1);
  EXPECT_EQ(host::ReleaseSystemLock(nullptr), -1);
  EXPECT_FALSE(host::HoldsSystemLock(nullptr));
  host::CloseSystemLock(nullptr);
}

}  // namespace
