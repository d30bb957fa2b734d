// The vendor operations as data: one descriptor per operation, one body per
// shape. Each method of slots 24 to 78 is a one-line call of its shape's body
// with its row of vendor_operation_table.h.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frame/library_state.h"
#include "frame/slot.h"
#include "ptpclass/records.h"

namespace ptpclass::vendor {

// Special data capacities.
inline constexpr uint32_t kSessionReadSize = UINT32_MAX;        // the session's maxReadSize
inline constexpr uint32_t kSizeArgument = UINT32_MAX - 1;       // the caller's size, not 0
inline constexpr uint32_t kSizeArgumentOrZero = UINT32_MAX - 2;  // the caller's size, 0 allowed

// Special minimum received counts.
inline constexpr uint32_t kDataEqualsParam1 = UINT32_MAX;  // received - 30 == response param 1

// What reaches the caller after the transaction.
enum class HandBack : uint8_t {
  kNothing,
  kResponseParams,           // out words = response params, whatever the result
  kResponseParamsOnSuccess,  // out words = response params, only on result 0
  kReceivedBytes,            // destination = the data received, whatever the result
  kReceivedWords,            // the same, cut down to whole 32-bit words
  kWordsOnSuccess,           // whole words, only when the transaction succeeded
  kRawBlock,                 // one onItem with the data as received
  kRecords16,                // one ItemRecord per whole 16-byte record
  kArrayUint16,              // one ItemRecord decoded from an AUINT16 array
  kEntries28,                // one VendorEntryRecord item per 28-byte entry
  kSupplied,                 // the data phase is pulled through onSupply
};

struct VendorOperation {
  Slot slot;
  uint16_t opcode;
  uint8_t paramCount;
  uint32_t nextPhase;
  uint32_t capacity;     // data bytes of the data phase (0: none)
  uint32_t minReceived;  // least received count, header included (0: not tested)
  HandBack handBack;
};

// Fills opcode, the row's parameter count of values (missing ones 0) and
// the row's phase into a zeroed command header.
inline void FillCommand(PtpCommandBlock* command, const VendorOperation& op,
                        std::initializer_list<uint32_t> values) {
  PtpCommandBlock header{};
  header.opcode = op.opcode;
  header.paramCount = op.paramCount;
  const uint32_t* value = values.begin();
  for (uint32_t i = 0; i < op.paramCount && i < 5 && value != values.end(); ++i, ++value) {
    header.params[i] = *value;
  }
  header.nextPhase = op.nextPhase;
  *command = header;
}

// Shape: no data phase. Every out pointer must be present (96); they receive
// response parameters 1.. as the row's rule says.
int32_t RunNoData(LibraryState& state, uint32_t device, const VendorOperation& op,
                  std::initializer_list<uint32_t> values,
                  std::initializer_list<uint32_t*> outs = {});

// Shape: one transaction under the lock with callbacks between it and the
// release (the reads of kind 3, and the onSupply send).
int32_t RunCallbackRead(LibraryState& state, uint32_t device, const VendorOperation& op,
                        std::initializer_list<uint32_t> values, const CallerCallbacks* callbacks);
int32_t RunCallbackSend(LibraryState& state, uint32_t device, const VendorOperation& op,
                        std::initializer_list<uint32_t> values, const CallerCallbacks* callbacks);

// Shape: one block between the camera and a caller's buffer.
int32_t RunBlockRead(LibraryState& state, uint32_t device, const VendorOperation& op,
                     std::initializer_list<uint32_t> values, uint32_t size, void* destination);
int32_t RunBlockSend(LibraryState& state, uint32_t device, const VendorOperation& op,
                     std::initializer_list<uint32_t> values, uint32_t size, const void* source);

}  // namespace ptpclass::vendor
