// Named locks between two processes, through the host's own lock objects:
// the other process waits while we hold, a process killed while holding does
// not leave the lock held, and a release from another thread of the holder
// lets us in.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/host.h"

namespace ptpclass::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kStillWaiting = 300ms;  // long enough for a wrong acquire to get through
constexpr auto kEventually = 20s;     // a loaded machine under Wine starts processes slowly

std::string UniqueName(const char* what) {
  return std::string("Global\\HALDORIM_proc_") + what + "_" + std::to_string(testhost::ProcessId());
}

std::string ChildProgram() {
#if defined(_WIN32)
  return testhost::ProgramDirectory() + "lock_child.exe";
#else
  return testhost::ProgramDirectory() + "lock_child";
#endif
}

struct LockCloser {
  void operator()(NamedLock* lock) const { CloseNamedLock(lock); }
};
using LockHandle = std::unique_ptr<NamedLock, LockCloser>;

std::future<int> AcquireOnThread(NamedLock* lock) {
  return std::async(std::launch::async, [lock] { return AcquireNamedLock(lock); });
}

// A child that has taken the lock.
void ExpectChildHolds(testhost::ChildProcess& child) {
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.ReadByte(kEventually), 'y');
}

TEST(NamedLockAcrossProcesses, TheOtherProcessWaitsWhileThisOneHolds) {
  const std::string name = UniqueName("contend");
  LockHandle mine(OpenNamedLock(name.c_str()));
  ASSERT_TRUE(mine);
  ASSERT_EQ(AcquireNamedLock(mine.get()), 0);

  testhost::ChildProcess child(ChildProgram(), {name});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.ReadByte(kStillWaiting + 700ms), -1) << "the child got a held lock";
  EXPECT_EQ(ReleaseNamedLock(mine.get()), 0);
  ASSERT_EQ(child.ReadByte(kEventually), 'y');

  std::future<int> waiting = AcquireOnThread(mine.get());
  EXPECT_EQ(waiting.wait_for(kStillWaiting), std::future_status::timeout);
  ASSERT_TRUE(child.WriteByte('r'));
  EXPECT_EQ(child.ReadByte(kEventually), 'r');
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_EQ(waiting.wait_for(kEventually), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0);
  EXPECT_EQ(ReleaseNamedLock(mine.get()), 0);
}

// However the dead process held it: for any thread, for its call on its own
// thread, or for its call and then handed over to outlive it.
class KilledHolder : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(NamedLockAcrossProcesses, KilledHolder,
                         testing::Values("any", "call", "handed"));

TEST_P(KilledHolder, AProcessKilledWhileHoldingDoesNotLeaveItHeld) {
  const std::string name = UniqueName((std::string("killed_") + GetParam()).c_str());
  LockHandle mine(OpenNamedLock(name.c_str()));
  ASSERT_TRUE(mine);
  testhost::ChildProcess child(ChildProgram(), {name, GetParam()});
  ExpectChildHolds(child);

  std::future<int> waiting = AcquireOnThread(mine.get());
  EXPECT_EQ(waiting.wait_for(kStillWaiting), std::future_status::timeout)
      << "the child's lock did not exclude us";
  child.Kill();
  child.Wait();
  ASSERT_EQ(waiting.wait_for(kEventually), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0);

  // Recovered once, not handed out twice: a second taker still waits.
  LockHandle other(OpenNamedLock(name.c_str()));
  ASSERT_TRUE(other);
  std::future<int> second = AcquireOnThread(other.get());
  EXPECT_EQ(second.wait_for(kStillWaiting), std::future_status::timeout);
  EXPECT_EQ(ReleaseNamedLock(mine.get()), 0);
  ASSERT_EQ(second.wait_for(kEventually), std::future_status::ready);
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(ReleaseNamedLock(other.get()), 0);
}

TEST(NamedLockAcrossProcesses, AReleaseFromAnotherThreadOfTheHolderLetsUsIn) {
  const std::string name = UniqueName("thread");
  LockHandle mine(OpenNamedLock(name.c_str()));
  ASSERT_TRUE(mine);
  testhost::ChildProcess child(ChildProgram(), {name});
  ExpectChildHolds(child);

  std::future<int> waiting = AcquireOnThread(mine.get());
  EXPECT_EQ(waiting.wait_for(kStillWaiting), std::future_status::timeout);
  ASSERT_TRUE(child.WriteByte('t'));
  EXPECT_EQ(child.ReadByte(kEventually), 'r');
  ASSERT_EQ(waiting.wait_for(kEventually), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(ReleaseNamedLock(mine.get()), 0);
}

}  // namespace
}  // namespace ptpclass::platform
