// The default lock folder of an ordinary user, with another user squatting
// its usual name: the user still gets locks, all of that user's processes
// still meet in one folder, and the refusal says which folder and why.
// Another user needs root to play, so these run as root and skip otherwise.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace ptpclass::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kStillWaiting = 300ms;
constexpr auto kEventually = 10s;
constexpr uid_t kSquatter = 65534;  // nobody

// A uid that no account has, different per test process so that parallel runs
// on one machine never share the squatted folder.
uid_t SpareUid() {
  for (uid_t uid = 20000 + static_cast<uid_t>(getpid() % 20000);; ++uid) {
    if (getpwuid(uid) == nullptr) return uid;
  }
}

bool Readable(int fd, std::chrono::milliseconds within) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(within.count())) == 1;
}

void RemoveTree(const std::string& path) {
  const std::string command = "rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path;
}

// A process of the spare user that takes one lock through the library's
// default folder, says 'y' (held) or 'n' (not), then its refusals, and
// releases when told.
class UserProcess {
 public:
  UserProcess(uid_t uid, const std::string& home, const char* runtimeDir,
              const std::string& lockName) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      unsetenv("PTPCLASS_LOCK_DIR");
      setenv("HOME", home.c_str(), 1);
      if (runtimeDir != nullptr) {
        setenv("XDG_RUNTIME_DIR", runtimeDir, 1);
      } else {
        unsetenv("XDG_RUNTIME_DIR");
      }
      if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
      NamedLock* lock = OpenNamedLock(lockName.c_str());
      const char held = lock != nullptr && AcquireNamedLock(lock) == 0 ? 'y' : 'n';
      if (write(fromChild[1], &held, 1) != 1) _exit(2);
      const std::string why = LockFolderRefusals() + '\n';
      if (write(fromChild[1], why.data(), why.size()) != ssize_t(why.size())) _exit(2);
      char go = 0;
      if (read(toChild[0], &go, 1) != 1) _exit(2);
      CloseNamedLock(lock);
      _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    toChild_ = toChild[1];
    fromChild_ = fromChild[0];
  }
  ~UserProcess() {
    if (pid_ <= 0) return;
    close(toChild_);  // the child then ends
    close(fromChild_);
    waitpid(pid_, nullptr, 0);
  }

  // 'y', 'n', or 0 when nothing came within the time.
  char Held(std::chrono::milliseconds within) {
    char held = 0;
    if (!Readable(fromChild_, within) || read(fromChild_, &held, 1) != 1) return 0;
    return held;
  }
  std::string Refusals() {
    std::string text;
    char c = 0;
    while (Readable(fromChild_, kEventually) && read(fromChild_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  void Release() {
    const char go = 'r';
    EXPECT_EQ(write(toChild_, &go, 1), 1);
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
};

class SquattedLockFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    user_ = SpareUid();
    const std::string base = access("/run/lock", F_OK) == 0 ? "/run/lock" : "/tmp";
    squatted_ = base + "/ptpclass-" + std::to_string(user_);
    struct stat st {};
    if (lstat(squatted_.c_str(), &st) == 0) GTEST_SKIP() << squatted_ << " exists already";
    // What any user can do where /run/lock is world-writable.
    ASSERT_EQ(mkdir(squatted_.c_str(), 0755), 0);
    ASSERT_EQ(chown(squatted_.c_str(), kSquatter, kSquatter), 0);

    char pattern[] = "/tmp/ptpclass-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    runtime_ = home_ + "/run";
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    ASSERT_EQ(chown(runtime_.c_str(), user_, user_), 0);
    ASSERT_EQ(chmod(home_.c_str(), 0755), 0);
    ASSERT_EQ(chown(home_.c_str(), user_, user_), 0);
  }
  void TearDown() override {
    if (!squatted_.empty()) rmdir(squatted_.c_str());
    if (!home_.empty()) RemoveTree(home_);
  }
  std::string LockName() const { return "Global\\HALDORIM_squat_" + std::to_string(getpid()); }

  uid_t user_ = 0;
  std::string squatted_, home_, runtime_;
};

TEST_F(SquattedLockFolder, TheUserStillLocksAndAllItsProcessesMeetInOneFolder) {
  const std::string name = LockName();
  // One process with a runtime folder in its environment, one without: the
  // environment must not decide which folder a user's processes meet in.
  UserProcess withRuntime(user_, home_, runtime_.c_str(), name);
  ASSERT_EQ(withRuntime.Held(kEventually), 'y') << "the squatter locked the user out";
  const std::string refusals = withRuntime.Refusals();
  EXPECT_NE(refusals.find(squatted_), std::string::npos) << refusals;
  EXPECT_NE(refusals.find("belongs to"), std::string::npos) << refusals;

  UserProcess without(user_, home_, nullptr, name);
  EXPECT_EQ(without.Held(kStillWaiting), 0) << "two processes of one user held one camera";
  withRuntime.Release();
  EXPECT_EQ(without.Held(kEventually), 'y');
  without.Release();

  // Nothing went into the squatter's folder.
  struct stat st {};
  EXPECT_EQ(rmdir(squatted_.c_str()), 0) << "a lock file was made in the squatted folder";
  squatted_.clear();
  EXPECT_EQ(stat((home_ + "/.cache/ptpclass/locks").c_str(), &st), 0);
}

// Once a user has moved to the fallback, it stays there: a squatter that
// removes its folder again must not split the user's processes between two.
TEST_F(SquattedLockFolder, TheMoveIsForGood) {
  const std::string name = LockName();
  UserProcess first(user_, home_, nullptr, name);
  ASSERT_EQ(first.Held(kEventually), 'y');
  first.Refusals();
  ASSERT_EQ(rmdir(squatted_.c_str()), 0);
  squatted_.clear();

  UserProcess second(user_, home_, nullptr, name);
  EXPECT_EQ(second.Held(kStillWaiting), 0) << "the second process used another folder";
  first.Release();
  EXPECT_EQ(second.Held(kEventually), 'y');
  EXPECT_EQ(second.Refusals(), "") << "nothing was refused this time";
  second.Release();
}

}  // namespace
}  // namespace ptpclass::platform
