// An application's view of the public headers: they compile as C++17 on
// their own, and an application's callbacks take the interface's convention.
#include "ptpclass/cptpclass.h"
#include "ptpclass/transport.h"

namespace {

void PTPCLASS_STDCALL OnItem(uintptr_t, const void*, uint32_t*, int32_t*) {}
int32_t PTPCLASS_STDCALL OnEvent(uint32_t, uint32_t, uint32_t, uintptr_t) { return 0; }

}  // namespace

ptpclass::CallerCallbacks ApplicationCallbacks() {
  ptpclass::CallerCallbacks callbacks{};
  callbacks.onItem = OnItem;
  return callbacks;
}

ptpclass::EventCallback ApplicationEventFunction() { return OnEvent; }
