/*
 * Returns one static table of the system's own COM functions; it is never null.
 */
#include "wpd_com_api.h"

namespace brelm::win32 {

const WpdComApi* SystemWpdComApi() {
  static const WpdComApi api = {::CoInitializeEx, ::CoUninitialize, ::CoCreateInstance,
                                ::CoTaskMemFree, ::PropVariantClear};
  return &api;
}

}  // namespace brelm::win32
