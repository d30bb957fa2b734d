// Waiting for a camera that another program is using. The library waits for
// a camera's lock (a flock on Linux) without a word and without a limit; on
// Linux a watchdog thread sees in /proc/locks that this process is blocked on a lock
// and who holds it, says so after a moment, and ends the wait on Ctrl-C or
// when --wait runs out by sending the blocked thread a signal whose handler
// is installed without SA_RESTART: the library's wait then fails (result 2).
// Windows shows neither who holds the camera's semaphore nor a way to end
// the wait: there the watchdog is not started and --wait only says so.
#pragma once

#include <optional>
#include <string>

namespace ptpctl {

struct LockHolder {
  int pid = 0;
  std::string program, user;  // empty when they cannot be known
};

// From the text of /proc/locks: whether pid waits for a lock, and then the
// pid of the lock's holder (0 when none is listed).
bool FindBlockedLock(const std::string& procLocks, int pid, int* holder);
// "ptpctl, pid 1234, user alice"
std::string DescribeHolder(const LockHolder& holder);

// Starts the watchdog for this process's waits; waitSeconds < 0 waits for
// ever, 0 gives up at once; json: a failure it reports itself is also a
// JSON document. Call from the thread that calls the library.
void StartLockWatch(double waitSeconds, bool json);
// From now on Ctrl-C no longer ends a wait: closing the session after a
// cancelled command waits for the camera (a second Ctrl-C ends the process).
void FinishWaitsDespiteCancel();
// True once the watchdog gave up waiting; the message says why and who holds the camera.
bool LockWaitGaveUp(std::string* message);

}  // namespace ptpctl
