// Named locks: one lock per name for all threads and processes, not
// re-entrant, released from any thread, never by a handle that does not hold
// it, dropped with a process that dies, and confined to the lock directory.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/posix/lock_file_name.h"

namespace ptpclass::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kStillWaiting = 200ms;  // long enough for a wrong acquire to get through
constexpr auto kEventually = 5s;

// Names unique to this process, so parallel test processes never meet.
std::string UniqueName(const char* what) {
  return std::string("Global\\HALDORIM_test_") + what + "_" + std::to_string(getpid());
}

struct LockCloser {
  void operator()(NamedLock* lock) const { CloseNamedLock(lock); }
};
using LockHandle = std::unique_ptr<NamedLock, LockCloser>;

LockHandle Open(const std::string& name) { return LockHandle(OpenNamedLock(name.c_str())); }

// Acquires on a thread of its own; the future tells whether and when it got in.
std::future<int> AcquireOnThread(NamedLock* lock) {
  auto promise = std::make_shared<std::promise<int>>();
  std::future<int> result = promise->get_future();
  std::thread([lock, promise] { promise->set_value(AcquireNamedLock(lock)); }).detach();
  return result;
}

bool Done(std::future<int>& pending, std::chrono::milliseconds within) {
  return pending.wait_for(within) == std::future_status::ready;
}

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string n = entry->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(dir);
  }
  return names;
}

// Each test gets a fresh lock directory: nothing is left behind in the
// machine-wide one, and parallel test processes never meet.
class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ptpclass-locktest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    lockDir_ = root_ + "/locks";
    const char* old = std::getenv("PTPCLASS_LOCK_DIR");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("PTPCLASS_LOCK_DIR", lockDir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) {
      setenv("PTPCLASS_LOCK_DIR", old_.c_str(), 1);
    } else {
      unsetenv("PTPCLASS_LOCK_DIR");
    }
    for (const std::string& n : Entries(lockDir_)) unlink((lockDir_ + "/" + n).c_str());
    rmdir(lockDir_.c_str());
    rmdir(root_.c_str());
  }
  std::string root_, lockDir_, old_;
  bool hadOld_ = false;
};

TEST_F(NamedLockTest, SecondAcquireOnAnotherHandleWaitsForTheRelease) {
  const std::string name = UniqueName("threads");
  LockHandle first = Open(name), second = Open(name);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(AcquireNamedLock(first.get()), 0);

  std::future<int> waiting = AcquireOnThread(second.get());
  EXPECT_FALSE(Done(waiting, kStillWaiting));
  EXPECT_EQ(ReleaseNamedLock(first.get()), 0);
  ASSERT_TRUE(Done(waiting, kEventually));
  EXPECT_EQ(waiting.get(), 0);
  EXPECT_EQ(ReleaseNamedLock(second.get()), 0);
}

TEST_F(NamedLockTest, DifferentNamesAreDifferentLocks) {
  LockHandle a = Open(UniqueName("a")), b = Open(UniqueName("b"));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(AcquireNamedLock(a.get()), 0);
  std::future<int> other = AcquireOnThread(b.get());
  ASSERT_TRUE(Done(other, kEventually));
  EXPECT_EQ(ReleaseNamedLock(b.get()), 0);
  EXPECT_EQ(ReleaseNamedLock(a.get()), 0);
}

// Two operations of one session share a handle; they must still serialise,
// even on one thread, and the release may come from a thread that did not
// acquire.
TEST_F(NamedLockTest, SameHandleIsNotReentrantAndAnyThreadReleases) {
  LockHandle lock = Open(UniqueName("reentry"));
  ASSERT_TRUE(lock);
  auto first = std::make_shared<std::promise<int>>();
  auto second = std::make_shared<std::promise<int>>();
  std::future<int> firstDone = first->get_future(), secondDone = second->get_future();
  NamedLock* handle = lock.get();
  std::thread([handle, first, second] {
    first->set_value(AcquireNamedLock(handle));
    second->set_value(AcquireNamedLock(handle));  // same thread, same handle
  }).detach();

  ASSERT_TRUE(Done(firstDone, kEventually));
  EXPECT_EQ(firstDone.get(), 0);
  EXPECT_FALSE(Done(secondDone, kStillWaiting)) << "the lock is re-entrant";
  EXPECT_EQ(ReleaseNamedLock(lock.get()), 0);  // from this thread
  ASSERT_TRUE(Done(secondDone, kEventually));
  EXPECT_EQ(secondDone.get(), 0);
  EXPECT_EQ(ReleaseNamedLock(lock.get()), 0);
  EXPECT_EQ(ReleaseNamedLock(lock.get()), -1);
}

TEST_F(NamedLockTest, ReleaseByAHandleThatDoesNotHoldFailsAndFreesNothing) {
  const std::string name = UniqueName("nonholder");
  LockHandle holder = Open(name), bystander = Open(name), waiter = Open(name);
  ASSERT_TRUE(holder && bystander && waiter);
  EXPECT_EQ(ReleaseNamedLock(nullptr), -1);
  EXPECT_EQ(ReleaseNamedLock(holder.get()), -1);  // never acquired
  ASSERT_EQ(AcquireNamedLock(holder.get()), 0);

  EXPECT_EQ(ReleaseNamedLock(bystander.get()), -1);
  std::future<int> waiting = AcquireOnThread(waiter.get());
  EXPECT_FALSE(Done(waiting, kStillWaiting)) << "a failed release freed the lock";

  EXPECT_EQ(ReleaseNamedLock(holder.get()), 0);
  ASSERT_TRUE(Done(waiting, kEventually));
  EXPECT_EQ(ReleaseNamedLock(waiter.get()), 0);
}

TEST_F(NamedLockTest, ClosingAHandleReleasesWhatItHolds) {
  const std::string name = UniqueName("close");
  LockHandle other = Open(name);
  NamedLock* closing = OpenNamedLock(name.c_str());
  ASSERT_TRUE(other && closing);
  ASSERT_EQ(AcquireNamedLock(closing), 0);
  CloseNamedLock(closing);
  std::future<int> next = AcquireOnThread(other.get());
  ASSERT_TRUE(Done(next, kEventually));
  EXPECT_EQ(ReleaseNamedLock(other.get()), 0);
}

// ---- across processes --------------------------------------------------------

bool ReadableWithin(int fd, std::chrono::milliseconds within) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(within.count())) == 1;
}

// Forks a child that acquires through `handle` (opened before the fork, so the
// child allocates nothing), reports on the pipe, then waits to be killed when
// `stay` is set. Returns the child's pid and the pipe's read end.
pid_t StartChildAcquiring(NamedLock* handle, bool stay, int* readEnd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const char report = AcquireNamedLock(handle) == 0 ? 'y' : 'n';
    if (write(fds[1], &report, 1) != 1) _exit(2);
    while (stay) pause();
    _exit(0);
  }
  close(fds[1]);
  *readEnd = fds[0];
  return pid;
}

TEST_F(NamedLockTest, AnotherProcessWaitsWhileThisOneHolds) {
  const std::string name = UniqueName("process");
  LockHandle mine = Open(name), childs = Open(name);
  ASSERT_TRUE(mine && childs);
  ASSERT_EQ(AcquireNamedLock(mine.get()), 0);

  int readEnd = -1;
  const pid_t child = StartChildAcquiring(childs.get(), false, &readEnd);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(ReadableWithin(readEnd, kStillWaiting)) << "child got a held lock";
  EXPECT_EQ(ReleaseNamedLock(mine.get()), 0);
  ASSERT_TRUE(ReadableWithin(readEnd, kEventually));
  char report = 0;
  EXPECT_EQ(read(readEnd, &report, 1), 1);
  EXPECT_EQ(report, 'y');
  close(readEnd);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(NamedLockTest, AProcessKilledWhileHoldingDoesNotLeaveItHeld) {
  const std::string name = UniqueName("killed");
  LockHandle mine = Open(name), childs = Open(name);
  ASSERT_TRUE(mine && childs);

  int readEnd = -1;
  const pid_t child = StartChildAcquiring(childs.get(), true, &readEnd);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(ReadableWithin(readEnd, kEventually));
  char report = 0;
  ASSERT_EQ(read(readEnd, &report, 1), 1);
  ASSERT_EQ(report, 'y');
  close(readEnd);

  std::future<int> waiting = AcquireOnThread(mine.get());
  EXPECT_FALSE(Done(waiting, kStillWaiting)) << "the child's lock did not exclude us";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(Done(waiting, kEventually));
  EXPECT_EQ(waiting.get(), 0);
  EXPECT_EQ(ReleaseNamedLock(mine.get()), 0);
}

// ---- names and files -------------------------------------------------------

TEST_F(NamedLockTest, HostileNamesStayInsideAndMapToDistinctPlainFiles) {
  const std::string hostile[] = {
      "Global\\HALDORIM_Cam0001",
      "Global\\HALDORIM_Cam/0001",
      "Global\\HALDORIM_Cam%2F0001",  // the encoded form of the one above
      "../../escape",
      "..",
      ".",
      "/etc/passwd",
      "Global\\..\\..\\x",
      "Cam\x01\xff\xe2\x82\xac",
      std::string(300, 'A'),
      std::string(300, 'A') + "B",
      std::string(259, '/'),
  };
  std::set<std::string> fileNames;
  for (const std::string& name : hostile) {
    LockHandle lock = Open(name);
    ASSERT_TRUE(lock) << name;
    const std::string file = posix::LockFileName(name);
    EXPECT_EQ(file.find('/'), std::string::npos) << name;
    EXPECT_LE(file.size(), 255u) << name;
    EXPECT_NE(file, ".");
    EXPECT_NE(file, "..");
    fileNames.insert(file);
  }
  EXPECT_EQ(fileNames.size(), std::size(hostile)) << "two names share a file";

  // Exactly one plain file per name, inside the directory and nowhere else.
  EXPECT_EQ(Entries(lockDir_), fileNames);
  EXPECT_EQ(Entries(root_), std::set<std::string>{"locks"});
  for (const std::string& file : fileNames) {
    struct stat st {};
    ASSERT_EQ(lstat((lockDir_ + "/" + file).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "lock files must not be world-writable";
  }
  struct stat dir {};
  ASSERT_EQ(stat(lockDir_.c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & (S_IWGRP | S_IWOTH), 0u) << "others could swap the lock files";
}

TEST_F(NamedLockTest, PlantedLinkIsNotFollowed) {
  const std::string name = "Global\\HALDORIM_planted";
  ASSERT_TRUE(Open("Global\\HALDORIM_other"));  // creates the directory
  const std::string target = root_ + "/target";
  ASSERT_EQ(symlink(target.c_str(), (lockDir_ + "/" + posix::LockFileName(name)).c_str()), 0);
  EXPECT_FALSE(Open(name));
  struct stat st {};
  EXPECT_NE(lstat(target.c_str(), &st), 0) << "the link's target was created";
}

// A directory that someone else can write to, or that belongs to someone
// else, lets them swap a held lock file, so that two callers both "hold" it.
TEST_F(NamedLockTest, LockDirectoryThatOthersControlIsRefused) {
  const std::string good = root_ + "/good";
  ASSERT_EQ(mkdir(good.c_str(), 0755), 0);
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;  // needs root to set up
    bool link;
    bool usable;
  } cases[] = {
      {"owner-only", 0755, false, false, true},
      {"private", 0700, false, false, true},
      {"world-writable-sticky", 01777, false, false, false},
      {"world-writable", 0777, false, false, false},
      {"group-writable", 0775, false, false, false},
      {"owned-by-another-user", 0755, true, false, false},
      {"link-to-a-good-one", 0755, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherOwner && geteuid() != 0) continue;  // only root can give a directory away
    const std::string directory = root_ + "/" + c.what;
    if (c.link) {
      ASSERT_EQ(symlink(good.c_str(), directory.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
      ASSERT_EQ(chmod(directory.c_str(), c.mode), 0);
      if (c.otherOwner) {
        ASSERT_EQ(chown(directory.c_str(), 65534, 65534), 0);
      }
    }
    setenv("PTPCLASS_LOCK_DIR", directory.c_str(), 1);
    LockHandle lock = Open(UniqueName("directory"));
    EXPECT_EQ(static_cast<bool>(lock), c.usable);
    if (!c.usable) {
      EXPECT_TRUE(Entries(directory).empty()) << "a lock file was made there";
    }
    lock.reset();
    for (const std::string& n : Entries(directory)) unlink((directory + "/" + n).c_str());
    if (c.link) {
      unlink(directory.c_str());
    } else {
      rmdir(directory.c_str());
    }
  }
  rmdir(good.c_str());
}

// ---- interrupted waits -------------------------------------------------------

void NoteSignal(int) {}

// Installs a SIGUSR1 handler for the test's span, with or without SA_RESTART.
class SignalHandler {
 public:
  explicit SignalHandler(bool restart) {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    sigaction(SIGUSR1, &action, &previous_);
  }
  ~SignalHandler() { sigaction(SIGUSR1, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

// Signals the thread until its acquire has returned or `within` has passed:
// one signal could land just before the thread starts to wait.
bool SignalUntilDone(std::thread& thread, std::future<int>& pending,
                     std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    pthread_kill(thread.native_handle(), SIGUSR1);
    if (Done(pending, 20ms)) return true;
  }
  return false;
}

// A signal ends a wait, whether on another handle's lock (another process's,
// as far as the kernel is concerned) or behind an acquire through the same
// handle, unless its handler asks for system calls to be restarted.
TEST_F(NamedLockTest, ASignalEndsAWaitUnlessItsHandlerRestarts) {
  struct Case {
    const char* what;
    bool sameHandle;
    bool restart;
  } cases[] = {
      {"other handle", false, false},
      {"same handle", true, false},
      {"other handle, SA_RESTART", false, true},
      {"same handle, SA_RESTART", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = UniqueName("signal");
    LockHandle holder = Open(name), other = Open(name);
    ASSERT_TRUE(holder && other);
    NamedLock* waitsOn = c.sameHandle ? holder.get() : other.get();
    SignalHandler handler(c.restart);
    ASSERT_EQ(AcquireNamedLock(holder.get()), 0);

    std::promise<int> result;
    std::future<int> pending = result.get_future();
    std::thread waiter([&] { result.set_value(AcquireNamedLock(waitsOn)); });
    const bool ended = SignalUntilDone(waiter, pending, c.restart ? kStillWaiting : kEventually);
    EXPECT_EQ(ended, !c.restart) << (c.restart ? "the wait ended" : "the wait went on");
    // A waiter that gave up leaves the holder holding.
    if (ended) {
      EXPECT_FALSE(testing::NamedLockIsFree(name.c_str()));
    }
    EXPECT_EQ(ReleaseNamedLock(holder.get()), 0);
    waiter.join();
    const int got = pending.get();
    EXPECT_EQ(got, c.restart ? 0 : -1);
    if (got == 0) {
      EXPECT_EQ(ReleaseNamedLock(waitsOn), 0);
    }
    // Either way the lock works as ever afterwards.
    EXPECT_EQ(AcquireNamedLock(waitsOn), 0);
    EXPECT_EQ(ReleaseNamedLock(waitsOn), 0);
  }
}

// ---- injected failures -------------------------------------------------------

TEST_F(NamedLockTest, InjectedFailuresFailEachCallOnceAndTouchNoLock) {
  const std::string name = UniqueName("inject");
  testing::FailLockCalls(0, 0, 1);
  EXPECT_FALSE(Open(name));
  LockHandle lock = Open(name), other = Open(name);
  ASSERT_TRUE(lock && other);

  testing::FailLockCalls(1, 1);
  EXPECT_EQ(AcquireNamedLock(lock.get()), -1);
  ASSERT_EQ(AcquireNamedLock(lock.get()), 0);
  EXPECT_EQ(ReleaseNamedLock(lock.get()), -1);  // still held afterwards
  std::future<int> waiting = AcquireOnThread(other.get());
  EXPECT_FALSE(Done(waiting, kStillWaiting));
  EXPECT_EQ(ReleaseNamedLock(lock.get()), 0);
  ASSERT_TRUE(Done(waiting, kEventually));
  EXPECT_EQ(ReleaseNamedLock(other.get()), 0);
  testing::FailLockCalls(0, 0);
}

}  // namespace
}  // namespace ptpclass::platform
