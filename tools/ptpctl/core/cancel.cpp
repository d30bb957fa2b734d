#include "core/cancel.h"

#include <atomic>

#include "host/console.h"
#include "host/interrupt.h"

namespace ptpctl {
namespace {

// Set from a signal handler or a console-event thread: lock-free on every host.
std::atomic<int> cancelStatus{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnCancel(int status) {
  int none = 0;
  cancelStatus.compare_exchange_strong(none, status);
}

}  // namespace

void InstallCancelHandler() {
  host::OnInterrupt(OnCancel);
  // Past a file-size limit a write fails with EFBIG and is reported, instead
  // of the process dying without a word and leaving its partial file.
  host::IgnoreFileSizeLimit();
}

bool CancelRequested() { return cancelStatus != 0; }

int CancelExitStatus() { return cancelStatus ? cancelStatus.load() : 130; }

}  // namespace ptpctl
