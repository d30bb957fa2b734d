/*
 * Watches from a second thread for this process being blocked on a file lock, announces who holds
 * it and ends the wait on cancellation or timeout. StartLockWatch fills the shared Watch and
 * starts Run, which polls the lock table through FindBlockedLock. Ending a wait takes two stages:
 * Run wakes the blocked thread so that the library call can fail by itself, and if the thread is
 * still blocked after a grace period, EndNow ends the process. The reason for a timeout is stored
 * before the wake-up, so the woken thread can fetch it with LockWaitGaveUp.
 */
#include "core/lock_watch.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "core/cancel.h"
#include "host/lock_waits.h"
#include "host/process.h"
#include "text/output.h"
#include "files/partial_file.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kAnnounceAfter = std::chrono::seconds(1);
// A library that retries an interrupted wait does not return: ptpctl then
// ends itself this long after it asked the wait to stop.
constexpr auto kGraceAfterSignal = std::chrono::milliseconds(700);
// A pid of zero or less names no process, so the other fields stay empty and DescribeHolder leaves
// them out.
LockHolder Identify(int pid) {
  LockHolder holder;
  holder.pid = pid;
  if (pid <= 0) return holder;
  holder.program = Printable(host::ProcessProgram(pid));  // any process may name itself
  holder.user = host::ProcessUser(pid);
  return holder;
}

// waitSeconds, json and blockedThread are written before the watchdog starts and only read
// afterwards, so they need no lock. gaveUp is shared by both threads under the mutex, and the two
// flags are atomic.
struct Watch {
  double waitSeconds = -1;
  bool json = false;
  uintptr_t blockedThread = 0;
  std::mutex mutex;
  std::string gaveUp;  // the message, once given up
  std::atomic<bool> started{false};
  std::atomic<bool> cancelEndsWaits{true};
};

Watch& State() {
  static Watch watch;
  return watch;
}

// "in use by another program (ptpctl, pid 1234, user alice)"
std::string InUseBy(const LockHolder& holder) {
  const std::string who = DescribeHolder(holder);
  return "in use by another program" + (who.empty() ? "" : " (" + who + ")");
}

// Called on the watchdog thread while another thread is still stuck in its wait. _Exit runs no
// destructors and no exit handlers, so partial files are removed and the streams flushed by hand
// first.
[[noreturn]] void EndNow(const ToolError& error) {
  RemoveAllPartialFiles();
  PrintError(error.what());
  if (State().json) FinishJson(ErrorJson(error));
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(ExitStatusOf(error));
}

void Run() {
  Watch& w = State();
  // Zero: not blocked, not yet signalled.
  Clock::time_point blockedSince{}, signalled{};
  bool announced = false;
  const int self = int(host::ProcessId());
  for (;;) {
    std::this_thread::sleep_for(kPollInterval);
    int holderPid = 0;
    if (!FindBlockedLock(host::FileLockTable(), self, &holderPid)) {
      // A poll that finds no block resets both times, so a later wait gets its full limit and its
      // own wake-up. The announced flag is not reset: the notice appears at most once per process.
      blockedSince = signalled = Clock::time_point{};
      continue;
    }
    const auto now = Clock::now();
    if (blockedSince == Clock::time_point{}) blockedSince = now;
    const auto blocked = now - blockedSince;
    // With a limit of 0 the first poll that sees the block already times out, since 0 >= 0, and
    // the waiting notice is skipped.
    const bool timedOut = w.waitSeconds >= 0 && blocked >= std::chrono::duration<double>(w.waitSeconds);
    const LockHolder holder = Identify(holderPid);
    if (!announced && !timedOut && blocked >= kAnnounceAfter) {
      announced = true;
      PrintError("waiting for the camera, " + InUseBy(holder) + "; Ctrl-C stops");
    }
    const bool cancelled = CancelRequested() && w.cancelEndsWaits;
    if (!cancelled && !timedOut) continue;
    if (timedOut) {
      std::lock_guard<std::mutex> lock(w.mutex);
      // Only the first timeout writes the message; later polls of the same wait leave it as it is.
      if (w.gaveUp.empty()) {
        char seconds[32];
        // %g keeps the number short: 30 prints as "30" and 2.5 as "2.5", where std::to_string
        // would give "30.000000".
        std::snprintf(seconds, sizeof seconds, "%g", w.waitSeconds);
        w.gaveUp = "the camera is " + InUseBy(holder) +
                   (w.waitSeconds > 0 ? std::string("; gave up after ") + seconds + " s (--wait)"
                                      : std::string("; not waiting (--wait 0)"));
      }
    }
    // The first poll past the limit only wakes the waiter. Later polls come about every 100 ms,
    // and once 700 ms have passed with the thread still blocked, the process ends; cancellation
    // takes precedence over a timeout as the reported cause.
    if (signalled == Clock::time_point{}) {
      signalled = now;
      host::WakeWaiter(w.blockedThread);
    } else if (now - signalled >= kGraceAfterSignal) {
      if (cancelled) EndNow(ToolError(kExitCancelled, "cancelled while waiting for the camera"));
      std::string message;
      LockWaitGaveUp(&message);
      EndNow(ToolError(kExitBusy, message));
    }
  }
}

}  // namespace

bool FindBlockedLock(const std::string& procLocks, int pid, int* holder) {
  // "12: FLOCK  ADVISORY  WRITE 4321 fe:00:5570720 0 EOF" holds lock 12;
  // "12: -> FLOCK  ADVISORY  WRITE 1234 fe:00:5570720 0 EOF" waits for it.
  std::istringstream lines(procLocks);
  std::string waitedId;
  // Holders are collected from the whole text and matched afterwards, because the id to look for
  // is known only once the waiting line has been read.
  std::vector<std::pair<std::string, int>> holders;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string id, kind;
    fields >> id >> kind;
    const bool waiting = kind == "->";
    // A waiting line has an extra "->" field, so the kind is read again to bring the remaining
    // fields into step.
    if (waiting) fields >> kind;
    std::string advisory, mode;
    long long owner = 0;
    if (!(fields >> advisory >> mode >> owner)) continue;
    if (waiting && owner == pid && waitedId.empty()) waitedId = id;
    if (!waiting) holders.push_back({id, int(owner)});
  }
  if (waitedId.empty()) return false;
  *holder = 0;
  // When several processes share the lock, the last one listed is reported.
  for (const auto& [id, owner] : holders)
    if (id == waitedId) *holder = owner;
  return true;
}

std::string DescribeHolder(const LockHolder& holder) {
  std::string out;
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  if (!holder.program.empty()) add(holder.program);
  if (holder.pid > 0) add("pid " + std::to_string(holder.pid));
  if (!holder.user.empty()) add("user " + holder.user);
  return out;
}

void StartLockWatch(double waitSeconds, bool json) {
  Watch& w = State();
  // Only the first call has an effect; the settings of later calls are ignored.
  if (w.started.exchange(true)) return;
  w.waitSeconds = waitSeconds;
  w.json = json;
  // Registered even where waits cannot be watched: gaveUp then stays empty and the verdict is
  // false.
  SetLockWaitVerdict(LockWaitGaveUp);
  if (!host::CanWatchLockWaits()) {
    if (waitSeconds >= 0) {
      PrintError("--wait has no effect on this system: it cannot see that another program holds the camera, "
                 "so a camera in use is waited for until it is free (a second Ctrl-C ends ptpctl)");
    }
    return;
  }
  w.blockedThread = host::PrepareWaiter();
  // The watchdog takes none of the signals meant for the blocked thread.
  host::StartWatcher([] {
    try {
      std::thread(Run).detach();
    } catch (const std::system_error&) {
      // Without a watchdog the wait is merely silent, as before.
    }
  });
}

// Affects cancellation only; a --wait limit still ends a wait after this.
void FinishWaitsDespiteCancel() { State().cancelEndsWaits = false; }

bool LockWaitGaveUp(std::string* message) {
  Watch& w = State();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.gaveUp.empty()) return false;
  if (message) *message = w.gaveUp;
  return true;
}

}  // namespace ptpctl
