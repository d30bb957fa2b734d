// 0x9006: sends the caller's text as a PTP string.
#include <cstring>

#include "session/transaction_blocks.h"
#include "vendor/vendor_operation_table.h"

namespace ptpclass {

namespace {
constexpr size_t kMaxTextBytes = 258;    // without the terminator
constexpr int32_t kMaxPtpStringUnits = 255;  // a PTP string's one-byte count, terminator included
}  // namespace

int32_t CPTPClassImpl::SendVendorString9006(uint32_t device, const char* text, uint32_t* out) {
  const vendor::VendorOperation& op = vendor::op::k9006;
  if (text == nullptr || out == nullptr) return kBadArgument;
  if (strnlen(text, kMaxTextBytes + 1) > kMaxTextBytes) return kBadArgument;

  CommandBlock command(op.capacity);
  if (!command.ok()) return kNoMemory;
  uint8_t* data = command.data();
  const int32_t units = converter.ToWide(data + 1, text, kMaxTextBytes + 1);
  if (units < 0 || units > kMaxPtpStringUnits) return kBadArgument;
  data[0] = static_cast<uint8_t>(units);

  vendor::FillCommand(command.header(), op, {});
  ResponseBlock response;
  if (!response.ok()) return kNoMemory;
  uint32_t received = 0;
  const int32_t result =
      RunLockedTransaction(device, command.header(), 2 * static_cast<uint32_t>(units) + 1,
                           response.header(), 0, &received);
  *out = response.param(0);
  return result;
}

}  // namespace ptpclass
