// The order in which an operation talks to its caller's CallerCallbacks:
// onBegin once, then onItem/onSupply until one stops, then onEnd exactly once
// if onBegin succeeded.
#pragma once

#include <cstdint>

#include "ptpclass/records.h"

namespace ptpclass {

// An operation handing data over needs onBegin, onEnd and onItem.
inline bool HasItemCallbacks(const CallerCallbacks* cb) {
  return cb != nullptr && cb->onBegin != nullptr && cb->onEnd != nullptr &&
         cb->onItem != nullptr;
}
// An operation pulling data needs onBegin, onEnd and onSupply.
inline bool HasSupplyCallbacks(const CallerCallbacks* cb) {
  return cb != nullptr && cb->onBegin != nullptr && cb->onEnd != nullptr &&
         cb->onSupply != nullptr;
}

class CallbackSequence {
 public:
  explicit CallbackSequence(const CallerCallbacks& callbacks) : cb_(callbacks) {}
  CallbackSequence(const CallbackSequence&) = delete;
  CallbackSequence& operator=(const CallbackSequence&) = delete;

  // onBegin(kind) with the result word at 0. A non-zero answer is returned,
  // and the sequence is then over without onEnd.
  int32_t Begin(uint32_t kind) {
    int32_t err = 0;
    cb_.onBegin(cb_.userData, kind, &err);
    begun_ = err == 0;
    return err;
  }
  // Hands one item over; the answer, 0 to go on.
  int32_t Item(const void* item, uint32_t size, int32_t current = 0) {
    int32_t err = current;
    cb_.onItem(cb_.userData, item, &size, &err);
    return err;
  }
  // Asks for up to *length bytes at buffer; *length becomes what was supplied.
  int32_t Supply(void* buffer, uint32_t* length, int32_t current = 0) {
    int32_t err = current;
    cb_.onSupply(cb_.userData, buffer, length, &err);
    return err;
  }
  // onProgress when the caller gave one; 0 otherwise.
  int32_t Progress(uint32_t percent, int32_t current = 0) {
    if (cb_.onProgress == nullptr) return current;
    int32_t err = current;
    cb_.onProgress(cb_.userData, percent, &err);
    return err;
  }
  // onEnd with its own word, starting at endError. Returns result when it is
  // non-zero, else what onEnd left. Does nothing if Begin did not succeed.
  int32_t End(int32_t result, int32_t endError = 0) {
    if (!begun_) return result;
    begun_ = false;
    int32_t err = endError;
    cb_.onEnd(cb_.userData, &err);
    return result != 0 ? result : err;
  }
  // Progress mode 3 reports after every chunk and at the end; mode 2 only at
  // the end; nothing is reported without onProgress.
  bool ReportsEachChunk() const { return cb_.onProgress != nullptr && cb_.progressMode == 3; }
  bool ReportsEnd() const {
    return cb_.onProgress != nullptr && (cb_.progressMode == 2 || cb_.progressMode == 3);
  }
  const CallerCallbacks& callbacks() const { return cb_; }

 private:
  const CallerCallbacks& cb_;
  bool begun_ = false;
};

}  // namespace ptpclass
