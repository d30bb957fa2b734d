// The library's two exports, its global object and its load-time hook.
#include "frame/ptpclass_impl.h"

namespace ptpclass {
namespace {
// Constructed before the load-time hook below runs (lower priority number first).
CPTPClassImpl theLibrary __attribute__((init_priority(101)));

__attribute__((constructor(102))) void AttachLibrary() {
  // A failure shows later, as 7 or 3 from the operations that need what is missing.
  static_cast<void>(theLibrary.Initialize(0));
}
}  // namespace

CPTPClassImpl& TheLibrary() { return theLibrary; }

}  // namespace ptpclass

extern "C" __attribute__((visibility("default"))) ptpclass::CPTPClass* pGet_qxCPTPClass() {
  return &ptpclass::TheLibrary();
}

extern "C" __attribute__((visibility("default"))) void Free_qxCPTPClass() {}
