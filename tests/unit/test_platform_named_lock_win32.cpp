// Named locks on Windows: named semaphores under the lock's own name, which
// other programs share, with companion mutexes that let a dead holder's count
// be recovered, and only then.
#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/win32/lock_object_names.h"

namespace ptpclass::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kStillWaiting = 200ms;
constexpr auto kEventually = 10s;

std::string UniqueName(const char* what) {
  return std::string("Global\\HALDORIM_w32_") + what + "_" + std::to_string(GetCurrentProcessId());
}

struct LockCloser {
  void operator()(NamedLock* lock) const { CloseNamedLock(lock); }
};
using LockHandle = std::unique_ptr<NamedLock, LockCloser>;
LockHandle Open(const std::string& name) { return LockHandle(OpenNamedLock(name.c_str())); }

std::future<int> AcquireOnThread(NamedLock* lock) {
  return std::async(std::launch::async, [lock] { return AcquireNamedLock(lock); });
}

bool Waits(std::future<int>& f) { return f.wait_for(kStillWaiting) == std::future_status::timeout; }
bool Gets(std::future<int>& f) {
  return f.wait_for(kEventually) == std::future_status::ready && f.get() == 0;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(Win32NamedLock, OneNameOneLockDifferentNamesDifferentLocks) {
  const std::string name = UniqueName("same");
  LockHandle first = Open(name), second = Open(name), other = Open(UniqueName("other"));
  ASSERT_TRUE(first && second && other);
  ASSERT_EQ(AcquireNamedLock(first.get()), 0);
  std::future<int> same = AcquireOnThread(second.get());
  std::future<int> different = AcquireOnThread(other.get());
  EXPECT_TRUE(Gets(different));
  EXPECT_TRUE(Waits(same));
  EXPECT_EQ(ReleaseNamedLock(first.get()), 0);
  EXPECT_TRUE(Gets(same));
  EXPECT_EQ(ReleaseNamedLock(second.get()), 0);
  EXPECT_EQ(ReleaseNamedLock(other.get()), 0);
}

TEST(Win32NamedLock, SameHandleIsNotReentrantAndAnyThreadReleases) {
  LockHandle lock = Open(UniqueName("reentry"));
  ASSERT_TRUE(lock);
  ASSERT_EQ(AcquireNamedLock(lock.get()), 0);
  std::future<int> again = AcquireOnThread(lock.get());
  EXPECT_TRUE(Waits(again)) << "the lock is re-entrant";
  // Released from a thread that did not acquire.
  EXPECT_EQ(std::async(std::launch::async, [&] { return ReleaseNamedLock(lock.get()); }).get(), 0);
  EXPECT_TRUE(Gets(again));
  EXPECT_EQ(ReleaseNamedLock(lock.get()), 0);
  EXPECT_EQ(ReleaseNamedLock(lock.get()), -1);
}

// A lock taken for the call owns its companions on the calling thread: no
// other thread can give it back (that would leave "holder" owned by a thread
// that no longer holds the lock) until it is handed over, and the hand-over
// itself never lets anyone in.
TEST(Win32NamedLock, ALockForTheCallIsItsThreadsUntilHandedOver) {
  const std::string name = UniqueName("forcall");
  LockHandle lock = Open(name), other = Open(name);
  ASSERT_TRUE(lock && other);
  ASSERT_EQ(AcquireNamedLockForCall(lock.get()), 0);
  std::future<int> waiting = AcquireOnThread(other.get());
  const auto onAnotherThread = [&](int (*call)(NamedLock*)) {
    return std::async(std::launch::async, [&] { return call(lock.get()); }).get();
  };
  EXPECT_EQ(onAnotherThread(ReleaseNamedLock), -1);
  EXPECT_EQ(onAnotherThread(HandOverNamedLock), -1);
  EXPECT_TRUE(Waits(waiting)) << "a refused release or hand-over let someone in";
  ASSERT_EQ(HandOverNamedLock(lock.get()), 0);
  EXPECT_TRUE(Waits(waiting)) << "the hand-over let someone in";
  EXPECT_EQ(onAnotherThread(ReleaseNamedLock), 0);
  EXPECT_TRUE(Gets(waiting));
  EXPECT_EQ(ReleaseNamedLock(other.get()), 0);
  // Taken and given back on one thread, as every operation does.
  ASSERT_EQ(AcquireNamedLockForCall(lock.get()), 0);
  EXPECT_EQ(ReleaseNamedLock(lock.get()), 0);
  EXPECT_EQ(ReleaseNamedLock(lock.get()), -1);
}

// A parked chunked read: taken for a call on a thread that then ends. Handed
// over, the lock stays held (the ended thread abandoned nothing a waiter
// could take for a dead holder's) until another thread gives it back.
TEST(Win32NamedLock, AHandedOverLockOutlivesTheThreadThatTookIt) {
  const std::string name = UniqueName("handed");
  LockHandle lock = Open(name), other = Open(name);
  ASSERT_TRUE(lock && other);
  int taken = -1, handed = -1;
  std::thread([&] {
    taken = AcquireNamedLockForCall(lock.get());
    handed = HandOverNamedLock(lock.get());
  }).join();
  ASSERT_EQ(taken, 0);
  ASSERT_EQ(handed, 0);
  std::future<int> waiting = AcquireOnThread(other.get());
  EXPECT_TRUE(Waits(waiting)) << "the taker's end gave the lock away";
  EXPECT_EQ(ReleaseNamedLock(lock.get()), 0);
  EXPECT_TRUE(Gets(waiting));
  EXPECT_EQ(ReleaseNamedLock(other.get()), 0);
}

TEST(Win32NamedLock, ANonHolderCannotReleaseAndClosingReleases) {
  const std::string name = UniqueName("nonholder");
  LockHandle bystander = Open(name), waiter = Open(name);
  NamedLock* holder = OpenNamedLock(name.c_str());
  ASSERT_TRUE(bystander && waiter && holder);
  ASSERT_EQ(AcquireNamedLock(holder), 0);
  EXPECT_EQ(ReleaseNamedLock(bystander.get()), -1);
  std::future<int> waiting = AcquireOnThread(waiter.get());
  EXPECT_TRUE(Waits(waiting)) << "a failed release freed the lock";
  CloseNamedLock(holder);
  EXPECT_TRUE(Gets(waiting));
  EXPECT_EQ(ReleaseNamedLock(waiter.get()), 0);
}

TEST(Win32NamedLock, AnotherProgramHoldingTheBareSemaphoreExcludesUs) {
  const std::string name = UniqueName("foreign");
  HANDLE foreign = CreateSemaphoreW(nullptr, 1, 1, Wide(name).c_str());
  ASSERT_NE(foreign, nullptr);
  ASSERT_EQ(WaitForSingleObject(foreign, 0), WAIT_OBJECT_0);
  LockHandle lock = Open(name);
  ASSERT_TRUE(lock);
  std::future<int> waiting = AcquireOnThread(lock.get());
  EXPECT_TRUE(Waits(waiting));
  ASSERT_TRUE(ReleaseSemaphore(foreign, 1, nullptr));
  EXPECT_TRUE(Gets(waiting));
  EXPECT_EQ(WaitForSingleObject(foreign, 0), WAIT_TIMEOUT) << "we hold the very semaphore";
  EXPECT_EQ(ReleaseNamedLock(lock.get()), 0);
  CloseHandle(foreign);
}

// A process that died while it waited (it owned only the waiters mutex) held
// no count: nothing may be given back for it while another program holds.
TEST(Win32NamedLock, ADeadWaiterGivesNoCountBack) {
  const std::string name = UniqueName("deadwaiter");
  host::SystemLockObjects names;
  ASSERT_TRUE(win32::MakeLockObjectNames(name.c_str(), &names));
  HANDLE foreign = CreateSemaphoreW(nullptr, 1, 1, Wide(names.semaphore).c_str());
  ASSERT_EQ(WaitForSingleObject(foreign, 0), WAIT_OBJECT_0);
  HANDLE waiters = CreateMutexW(nullptr, FALSE, Wide(names.waiters).c_str());
  std::thread([waiters] { WaitForSingleObject(waiters, INFINITE); }).join();  // ends owning it

  LockHandle lock = Open(name);
  ASSERT_TRUE(lock);
  std::future<int> waiting = AcquireOnThread(lock.get());
  EXPECT_TRUE(Waits(waiting)) << "a count was given back for a holder that lives";
  ReleaseSemaphore(foreign, 1, nullptr);
  EXPECT_TRUE(Gets(waiting));
  EXPECT_EQ(ReleaseNamedLock(lock.get()), 0);
  CloseHandle(waiters);
  CloseHandle(foreign);
}

TEST(Win32NamedLock, NamesKeepOnlyTheNamespaceBackslash) {
  const struct {
    const char* name;
    const char* object;
  } cases[] = {
      {"Global\\HALDORIM_Cam0001", "Global\\HALDORIM_Cam0001"},
      {"Global\\HALDORIM_Cam\\..\\Session\\1", "Global\\HALDORIM_Cam/../Session/1"},
      {"Local\\x\\y", "Local\\x/y"},
      {"\\BaseNamedObjects\\x", "/BaseNamedObjects/x"},
  };
  host::SystemLockObjects seen[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(win32::MakeLockObjectNames(cases[i].name, &seen[i]));
    EXPECT_EQ(seen[i].semaphore, cases[i].object) << cases[i].name;
    EXPECT_NE(seen[i].waiters, seen[i].holder);
    EXPECT_LT(seen[i].holder.size(), 100u);
    EXPECT_TRUE(Open(cases[i].name)) << cases[i].name;
  }
  EXPECT_NE(seen[0].holder, seen[1].holder);
}

TEST(Win32NamedLock, InjectedFailuresTouchNoLock) {
  const std::string name = UniqueName("inject");
  testing::FailLockCalls(0, 0, 1);
  EXPECT_FALSE(Open(name));
  LockHandle lock = Open(name), other = Open(name);
  ASSERT_TRUE(lock && other);
  testing::FailLockCalls(1, 1);
  EXPECT_EQ(AcquireNamedLock(lock.get()), -1);
  EXPECT_TRUE(testing::NamedLockIsFree(name.c_str()));
  ASSERT_EQ(AcquireNamedLock(lock.get()), 0);
  EXPECT_EQ(ReleaseNamedLock(lock.get()), -1);  // still held afterwards
  EXPECT_FALSE(testing::NamedLockIsFree(name.c_str()));
  EXPECT_EQ(ReleaseNamedLock(lock.get()), 0);
  EXPECT_TRUE(testing::NamedLockIsFree(name.c_str()));
  testing::ClearFaults();
}

}  // namespace
}  // namespace ptpclass::platform
