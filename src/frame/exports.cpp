// The library's two exports, its global object and what its load-time hook
// does. Where the hook lives is the host's (platform/<host>/library_entry.cpp).
#include "frame/ptpclass_impl.h"
#include "platform/library_entry.h"

namespace ptpclass {

CPTPClassImpl& TheLibrary() {
  // Built on first use, which the load-time hook makes happen at load; torn
  // down with the library's other statics when it is unloaded.
  static CPTPClassImpl library;
  return library;
}

void OnLibraryAttach() {
  // A failure shows later, as 7 or 3 from the operations that need what is missing.
  static_cast<void>(TheLibrary().Initialize(0));
}

}  // namespace ptpclass

extern "C" ptpclass::CPTPClass* pGet_qxCPTPClass() { return &ptpclass::TheLibrary(); }

extern "C" void Free_qxCPTPClass() {}
