#include "core/cancel.h"

#include <atomic>

#include "host/console.h"
#include "host/interrupt.h"

namespace ptpctl {
namespace {

// Set from a signal handler or a console-event thread: lock-free on every host.
std::atomic<int> cancelStatus{0};
static_assert(std::atomic<int>::is_always_lock_free);

ptpclass::sdk::CancelToken cancelToken;

void OnCancel(int status) {
  int none = 0;
  cancelStatus.compare_exchange_strong(none, status);
  cancelToken.Cancel();  // an atomic store, as safe here as the one above
}

}  // namespace

void InstallCancelHandler() {
  host::OnInterrupt(OnCancel);
  // Past a file-size limit a write fails with EFBIG and is reported, instead
  // of the process dying without a word and leaving its partial file.
  host::IgnoreFileSizeLimit();
}

bool CancelRequested() { return cancelStatus != 0; }

const ptpclass::sdk::CancelToken& CancelToken() { return cancelToken; }

int CancelExitStatus() { return cancelStatus ? cancelStatus.load() : 130; }

}  // namespace ptpctl
