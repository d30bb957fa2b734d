#include "lock_watch.h"

#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "cancel.h"
#include "output.h"
#include "partial_file.h"
#include "tool_error.h"

namespace ptpctl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kAnnounceAfter = std::chrono::seconds(1);
// A library that retries an interrupted wait does not return: ptpctl then
// ends itself this long after it asked the wait to stop.
constexpr auto kGraceAfterSignal = std::chrono::milliseconds(700);
constexpr int kWakeSignal = SIGALRM;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

LockHolder Identify(pid_t pid) {
  LockHolder holder;
  holder.pid = pid;
  if (pid <= 0) return holder;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string program = ReadWhole(proc + "/comm");
  if (!program.empty() && program.back() == '\n') program.pop_back();
  holder.program = Printable(program);  // any process may name itself
  std::istringstream status(ReadWhole(proc + "/status"));
  for (std::string line; std::getline(status, line);) {
    unsigned uid = 0;
    if (std::sscanf(line.c_str(), "Uid: %u", &uid) != 1) continue;
    passwd entry{}, *found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) holder.user = found->pw_name;
    else holder.user = std::to_string(uid);
    break;
  }
  return holder;
}

void OnWake(int) {}

struct Watch {
  double waitSeconds = -1;
  bool json = false;
  pthread_t blockedThread{};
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

[[noreturn]] void EndNow(const ToolError& error) {
  RemoveAllPartialFiles();
  PrintError(error.what());
  if (State().json) FinishJson(ErrorJson(error));
  std::cout.flush();
  std::cerr.flush();
  _exit(ExitStatusOf(error));
}

void Run() {
  Watch& w = State();
  // Zero: not blocked, not yet signalled.
  Clock::time_point blockedSince{}, signalled{};
  bool announced = false;
  const pid_t self = getpid();
  for (;;) {
    std::this_thread::sleep_for(kPollInterval);
    pid_t holderPid = 0;
    if (!FindBlockedLock(ReadWhole("/proc/locks"), self, &holderPid)) {
      blockedSince = signalled = Clock::time_point{};
      continue;
    }
    const auto now = Clock::now();
    if (blockedSince == Clock::time_point{}) blockedSince = now;
    const auto blocked = now - blockedSince;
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
      if (w.gaveUp.empty()) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", w.waitSeconds);
        w.gaveUp = "the camera is " + InUseBy(holder) +
                   (w.waitSeconds > 0 ? std::string("; gave up after ") + seconds + " s (--wait)"
                                      : std::string("; not waiting (--wait 0)"));
      }
    }
    if (signalled == Clock::time_point{}) {
      signalled = now;
      pthread_kill(w.blockedThread, kWakeSignal);
    } else if (now - signalled >= kGraceAfterSignal) {
      if (cancelled) EndNow(ToolError(kExitCancelled, "cancelled while waiting for the camera"));
      std::string message;
      LockWaitGaveUp(&message);
      EndNow(ToolError(kExitBusy, message));
    }
  }
}

}  // namespace

bool FindBlockedLock(const std::string& procLocks, pid_t pid, pid_t* holder) {
  // "12: FLOCK  ADVISORY  WRITE 4321 fe:00:5570720 0 EOF" holds lock 12;
  // "12: -> FLOCK  ADVISORY  WRITE 1234 fe:00:5570720 0 EOF" waits for it.
  std::istringstream lines(procLocks);
  std::string waitedId;
  std::vector<std::pair<std::string, pid_t>> holders;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string id, kind;
    fields >> id >> kind;
    const bool waiting = kind == "->";
    if (waiting) fields >> kind;
    std::string advisory, mode;
    long long owner = 0;
    if (!(fields >> advisory >> mode >> owner)) continue;
    if (waiting && owner == pid && waitedId.empty()) waitedId = id;
    if (!waiting) holders.push_back({id, pid_t(owner)});
  }
  if (waitedId.empty()) return false;
  *holder = 0;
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
  if (w.started.exchange(true)) return;
  w.waitSeconds = waitSeconds;
  w.json = json;
  w.blockedThread = pthread_self();
  struct sigaction action{};
  action.sa_handler = OnWake;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the signal ends a blocking wait
  sigaction(kWakeSignal, &action, nullptr);
  // The watchdog takes none of the signals meant for the blocked thread.
  sigset_t mask, previous;
  sigemptyset(&mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, kWakeSignal}) sigaddset(&mask, signal);
  pthread_sigmask(SIG_BLOCK, &mask, &previous);
  try {
    std::thread(Run).detach();
  } catch (const std::system_error&) {
    // Without a watchdog the wait is merely silent, as before.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void FinishWaitsDespiteCancel() { State().cancelEndsWaits = false; }

bool LockWaitGaveUp(std::string* message) {
  Watch& w = State();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.gaveUp.empty()) return false;
  if (message) *message = w.gaveUp;
  return true;
}

}  // namespace ptpctl
