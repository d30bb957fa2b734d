// A camera that another program is using: ptpctl says who has it, gives up
// when --wait says so, and stops waiting at Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <fstream>

#include "core/lock_watch.h"
#include "ptpctl_test.h"

namespace {

TEST(LockWatch, FindsTheHolderOfTheLockAProcessWaitsFor) {
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 24698 fe:00:5570720 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 4321 fe:00:777 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 999 fe:00:777 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 1234 fe:00:777 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 1234 fe:00:778 0 EOF\n"
      "4: -> FLOCK  ADVISORY  WRITE 555 fe:00:779 0 EOF\n";
  struct Case {
    pid_t pid;
    bool blocked;
    pid_t holder;
  } cases[] = {{1234, true, 4321}, {999, true, 4321}, {4321, false, 0}, {24698, false, 0}, {555, true, 0}, {7, false, 0}};
  for (const Case& c : cases) {
    pid_t holder = -1;
    EXPECT_EQ(ptpctl::FindBlockedLock(locks, c.pid, &holder), c.blocked) << c.pid;
    if (c.blocked) {
      EXPECT_EQ(holder, c.holder) << c.pid;
    }
  }
  pid_t holder = -1;
  EXPECT_FALSE(ptpctl::FindBlockedLock("2: -> FLOCK\ngarbage\n\n", 1234, &holder));
}

class CameraInUseTest : public PtpctlTest {
 protected:
  // The camera's lock files exist after the first run; the test takes them all.
  void SetUp() override {
    lockDirectory = ptpctl.UsePrivateLockDirectory();
    PtpctlTest::SetUp();
    for (const std::string& name : ListDirectory(lockDirectory)) {
      const int fd = open((lockDirectory + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0) << name;
      ASSERT_EQ(flock(fd, LOCK_EX), 0) << name;
      held.push_back(fd);
    }
    ASSERT_FALSE(held.empty());
  }
  void TearDown() override {
    for (int fd : held) close(fd);
    PtpctlTest::TearDown();
  }

  std::string lockDirectory;
  std::vector<int> held;
  const std::string self = "pid " + std::to_string(getpid());
};

TEST_F(CameraInUseTest, WaitGivesUpWithTheHolderNamed) {
  const RunResult now = ptpctl.Run({"--wait", "0", "summary"});
  EXPECT_EQ(now.status, 5) << now.err;
  EXPECT_NE(now.err.find("the camera is in use by another program"), std::string::npos) << now.err;
  EXPECT_NE(now.err.find(self), std::string::npos) << "the holder is named: " << now.err;
  EXPECT_NE(now.err.find("--wait 0"), std::string::npos) << now.err;

  const RunResult later = ptpctl.Run({"--wait", "0.5", "--json", "ls"});
  EXPECT_EQ(later.status, 5) << later.err;
  EXPECT_EQ(later.Json()["error"]["name"], "camera_busy") << later.out;
  EXPECT_NE(later.err.find("gave up after 0.5 s"), std::string::npos) << later.err;
}

TEST_F(CameraInUseTest, ASecondRunSaysItWaitsAndStopsAtCtrlC) {
  const pid_t pid = ptpctl.Start({"summary"});
  ASSERT_GT(pid, 0);
  std::string err;
  for (int i = 0; i < 200 && err.find("waiting for the camera") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    err = ptpctl.ErrorsSoFar(pid);
  }
  EXPECT_NE(err.find("waiting for the camera, in use by another program"), std::string::npos) << err;
  EXPECT_NE(err.find(self), std::string::npos) << err;
  kill(pid, SIGINT);
  const RunResult r = ptpctl.Wait(pid);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;

  for (int fd : held) close(fd);
  held.clear();
  EXPECT_EQ(ptpctl.Run({"--wait", "0", "summary"}).status, 0) << "a free camera is taken at once";
}

}  // namespace

namespace {

// True once /proc/locks lists a process among the waiters of some flock, so
// a test need not guess how long a thread takes to queue.
bool WaitingOnAFlock(pid_t pid) {
  const std::string needle = " " + std::to_string(pid) + " ";
  for (int i = 0; i < 500; ++i) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
          line.find(needle) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class CancelThenCloseTest : public PtpctlTest {
 protected:
  void SetUp() override {
    lockDirectory = ptpctl.UsePrivateLockDirectory();
    PtpctlTest::SetUp();
  }
  std::string lockDirectory;
};

// Ctrl-C ends a download; another program takes the camera the moment it is
// free, before ptpctl closes its session. The close waits for the camera
// rather than being cut short too, which would leave the session open.
// flock hands a freed lock to whichever waiter runs first, so ptpctl's own
// close may win it before the other program: such a run shows nothing and
// is repeated.
TEST_F(CancelThenCloseTest, ACancelledRunStillClosesItsSession) {
  using Clock = std::chrono::steady_clock;
  std::string cameraLock;
  for (const std::string& name : ListDirectory(lockDirectory))
    if (name.find("HALDORIM") != std::string::npos) cameraLock = lockDirectory + "/" + name;
  ASSERT_FALSE(cameraLock.empty());
  bool otherProgramWon = false;
  for (int attempt = 0; attempt < 5 && !otherProgramWon; ++attempt) {
    const pid_t pid = StartLongDownload();
    ASSERT_GT(pid, 0) << "the download never began";
    const int fd = open(cameraLock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Clock::time_point taken;
    std::thread holder([fd, &taken] {
      flock(fd, LOCK_EX);  // granted when the cancelled transfer lets go
      taken = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(4000));  // well past the 1 s notice
      flock(fd, LOCK_UN);
    });
    ASSERT_TRUE(WaitingOnAFlock(getpid())) << "the holder never queued";
    kill(pid, SIGINT);
    const RunResult r = ptpctl.Wait(pid);
    const Clock::time_point ended = Clock::now();
    holder.join();
    close(fd);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err.find("cancelled while waiting"), std::string::npos) << "the close was cut short: " << r.err;
    // ptpctl outlived the other program's hold only if it waited for it.
    otherProgramWon = ended - taken > std::chrono::seconds(2);
    if (otherProgramWon) {
      EXPECT_NE(r.err.find("waiting for the camera, in use by another program"), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(otherProgramWon) << "ptpctl's close took the camera first in every run";
}

}  // namespace
