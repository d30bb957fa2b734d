#include "host/lock_waits.h"

#include <pthread.h>
#include <pwd.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace host {
namespace {

constexpr int kWakeSignal = SIGALRM;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void OnWake(int) {}

}  // namespace

bool CanWatchLockWaits() { return true; }

std::string FileLockTable() { return ReadWhole("/proc/locks"); }

std::string ProcessProgram(int pid) {
  if (pid <= 0) return "";
  std::string program = ReadWhole("/proc/" + std::to_string(pid) + "/comm");
  if (!program.empty() && program.back() == '\n') program.pop_back();
  return program;
}

std::string ProcessUser(int pid) {
  if (pid <= 0) return "";
  std::istringstream status(ReadWhole("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    unsigned uid = 0;
    if (std::sscanf(line.c_str(), "Uid: %u", &uid) != 1) continue;
    passwd entry{}, *found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
    return std::to_string(uid);
  }
  return "";
}

uintptr_t PrepareWaiter() {
  struct sigaction action{};
  action.sa_handler = OnWake;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the signal ends a blocking wait
  sigaction(kWakeSignal, &action, nullptr);
  static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));
  return uintptr_t(pthread_self());
}

void WakeWaiter(uintptr_t token) { pthread_kill(pthread_t(token), kWakeSignal); }

void StartWatcher(const std::function<void()>& start) {
  sigset_t mask, previous;
  sigemptyset(&mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, kWakeSignal}) sigaddset(&mask, signal);
  pthread_sigmask(SIG_BLOCK, &mask, &previous);
  struct Restore {
    sigset_t mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  start();
}

}  // namespace host
