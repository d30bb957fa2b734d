/*
 * Lets std::function handlers serve a C-style callback record. Record() puts the adapter's own
 * address into userData, the static entry points get it back as self, and Guarded turns it into
 * the adapter, runs the handler and stores its result in *err. The first exception is parked in
 * failure_, so a caller runs Record(), then the library call, then Rethrow(). ItemView decodes the
 * item blocks that reach onItem.
 */
#include "core/callback_adapter.h"

#include <cstring>
#include <string>

#include "text/result_names.h"

namespace ptpctl {

ptpclass::CallerCallbacks* CallbackAdapter::Record() {
  record_ = {};
  record_.userData = reinterpret_cast<uintptr_t>(this);
  record_.progressMode = progressMode;
  // The library requires begin, end and the data callback; an empty handler
  // simply goes on.
  record_.onBegin = &CallbackAdapter::Begin;
  record_.onEnd = &CallbackAdapter::End;
  record_.onItem = &CallbackAdapter::Item;
  record_.onSupply = &CallbackAdapter::Supply;
  // Decided while the record is built, so onProgress has to be assigned before Record() is called.
  record_.onProgress = onProgress ? &CallbackAdapter::Progress : nullptr;
  failure_ = nullptr;
  return &record_;
}

void CallbackAdapter::Rethrow() {
  if (failure_) {
    std::exception_ptr f = failure_;
    // Cleared before throwing, so a second call does not raise the same exception again.
    failure_ = nullptr;
    std::rethrow_exception(f);
  }
}

template <typename Call>
void CallbackAdapter::Guarded(uintptr_t self, int32_t* err, Call call) {
  auto* adapter = reinterpret_cast<CallbackAdapter*>(self);
  if (!adapter || !err) return;
  // Once a handler has thrown, no other handler runs until failure_ is cleared, which keeps the
  // first exception as the one reported.
  if (adapter->failure_) {
    *err = kCallbackFailed;
    return;
  }
  try {
    *err = call(*adapter);
  } catch (...) {
    adapter->failure_ = std::current_exception();
    *err = kCallbackFailed;
  }
}

void PTPCLASS_STDCALL CallbackAdapter::Begin(uintptr_t self, uint32_t kind, int32_t* err) {
  Guarded(self, err, [&](CallbackAdapter& a) { return a.onBegin ? a.onBegin(kind) : 0; });
}

void PTPCLASS_STDCALL CallbackAdapter::End(uintptr_t self, int32_t* err) {
  Guarded(self, err, [&](CallbackAdapter& a) { return a.onEnd ? a.onEnd() : 0; });
}

void PTPCLASS_STDCALL CallbackAdapter::Supply(uintptr_t self, void* buffer, uint32_t* length, int32_t* err) {
  Guarded(self, err, [&](CallbackAdapter& a) -> int32_t {
    if (!length) return kCallbackFailed;
    if (!a.onSupply || !buffer) {
      *length = 0;
      return kCallbackFailed;
    }
    uint32_t offered = *length;
    int32_t r = a.onSupply(static_cast<uint8_t*>(buffer), length);
    if (*length > offered) *length = offered;  // never claim more than the space given
    return r;
  });
}

void PTPCLASS_STDCALL CallbackAdapter::Item(uintptr_t self, const void* item, uint32_t* size, int32_t* err) {
  Guarded(self, err, [&](CallbackAdapter& a) -> int32_t {
    if (!a.onItem) return 0;
    // A null item of size 0 still reaches the handler; a null item that claims bytes is refused.
    if (!size || (!item && *size)) return kCallbackFailed;
    return a.onItem(static_cast<const uint8_t*>(item), *size);
  });
}

void PTPCLASS_STDCALL CallbackAdapter::Progress(uintptr_t self, uint32_t percent, int32_t* err) {
  Guarded(self, err, [&](CallbackAdapter& a) { return a.onProgress ? a.onProgress(percent) : 0; });
}

bool ItemView::Parse(const uint8_t* data, uint32_t size, ItemView* out) {
  if (!data || size < sizeof(ptpclass::ItemRecord)) return false;
  ptpclass::ItemRecord header;
  std::memcpy(&header, data, sizeof header);
  // Multiplied in 64 bits: 0x10000 elements of 0x10000 bytes would wrap to 0 in 32 bits and pass
  // the check below.
  const uint64_t valueBytes = uint64_t(header.count) * header.elementSize;
  if (valueBytes > size - sizeof header) return false;
  out->tag = header.tag;
  out->count = header.count;
  out->elementSize = header.elementSize;
  // Points into the caller's block without copying, so the view must not outlive it.
  out->values = data + sizeof header;
  return true;
}

uint64_t ItemView::Unsigned(uint32_t i) const {
  if (i >= count || elementSize == 0) return 0;
  const uint8_t* at = values + size_t(i) * elementSize;
  uint64_t v = 0;
  // Starts at the highest byte: bytes 34 12 give 0x12, then 0x1234. Elements wider than eight
  // bytes yield their low eight.
  for (uint32_t b = elementSize < 8 ? elementSize : 8; b-- > 0;) v = v << 8 | at[b];
  return v;
}

std::string ItemView::Text() const {
  if (count == 0 || elementSize == 0) return {};
  const char* text = reinterpret_cast<const char*>(values);
  return std::string(text, strnlen(text, elementSize));
}

}  // namespace ptpctl
