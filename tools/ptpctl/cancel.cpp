#include "cancel.h"

#include <csignal>
#include <initializer_list>

namespace ptpctl {
namespace {

volatile std::sig_atomic_t cancelSignal = 0;

void OnCancel(int signal) {
  if (cancelSignal == 0) cancelSignal = signal;
}

}  // namespace

void InstallCancelHandler() {
  struct sigaction action{};
  action.sa_handler = OnCancel;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: a second signal gets the default action.
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // Past a file-size limit a write fails with EFBIG and is reported, instead
  // of the process dying without a word and leaving its partial file.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool CancelRequested() { return cancelSignal != 0; }

int CancelExitStatus() { return 128 + (cancelSignal ? int(cancelSignal) : SIGINT); }

}  // namespace ptpctl
