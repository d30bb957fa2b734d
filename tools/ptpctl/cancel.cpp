#include "cancel.h"

#include <csignal>

namespace ptpctl {
namespace {

volatile std::sig_atomic_t cancelRequested = 0;

void OnInterrupt(int) { cancelRequested = 1; }

}  // namespace

void InstallCancelHandler() {
  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: a second Ctrl-C gets the default action.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool CancelRequested() { return cancelRequested != 0; }

}  // namespace ptpctl
