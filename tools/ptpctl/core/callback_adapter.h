// C++ functions behind the library's CallerCallbacks record. Each handler
// returns the word the callback stores: 0 to go on, anything else to stop the
// operation with that code. An exception thrown by a handler never crosses
// the library: it stops the operation and is rethrown by Rethrow().
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "ptpclass/records.h"

namespace ptpctl {

class CallbackAdapter {
 public:
  std::function<int32_t(uint32_t kind)> onBegin;
  std::function<int32_t(const uint8_t* data, uint32_t size)> onItem;
  // Fills up to *length bytes and stores how many it wrote into *length.
  std::function<int32_t(uint8_t* buffer, uint32_t* length)> onSupply;
  std::function<int32_t(uint32_t percent)> onProgress;
  std::function<int32_t()> onEnd;
  uint16_t progressMode = 0;

  CallbackAdapter() = default;
  CallbackAdapter(const CallbackAdapter&) = delete;
  CallbackAdapter& operator=(const CallbackAdapter&) = delete;

  // The record for one library call; valid while this adapter lives.
  ptpclass::CallerCallbacks* Record();
  // Rethrows what a handler threw during the last call, if anything.
  void Rethrow();

 private:
  static void PTPCLASS_STDCALL Begin(uintptr_t self, uint32_t kind, int32_t* err);
  static void PTPCLASS_STDCALL End(uintptr_t self, int32_t* err);
  static void PTPCLASS_STDCALL Supply(uintptr_t self, void* buffer, uint32_t* length, int32_t* err);
  static void PTPCLASS_STDCALL Item(uintptr_t self, const void* item, uint32_t* size, int32_t* err);
  static void PTPCLASS_STDCALL Progress(uintptr_t self, uint32_t percent, int32_t* err);
  template <typename Call>
  static void Guarded(uintptr_t self, int32_t* err, Call call);

  ptpclass::CallerCallbacks record_{};
  std::exception_ptr failure_;
};

// One ItemRecord as the library hands it over, bounds-checked.
struct ItemView {
  uint32_t tag = 0;
  uint32_t count = 0;
  uint32_t elementSize = 0;
  const uint8_t* values = nullptr;

  // False when the block is shorter than its header or its claimed values.
  static bool Parse(const uint8_t* data, uint32_t size, ItemView* out);
  // Element i as an unsigned little-endian integer (elementSize up to 8).
  uint64_t Unsigned(uint32_t i) const;
  // The NUL-terminated text of a string item (elementSize 260), bounded.
  std::string Text() const;
};

}  // namespace ptpctl
