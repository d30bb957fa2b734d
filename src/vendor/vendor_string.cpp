// 0x9006: sends the caller's text as a PTP string.
#include <cstring>

#include "codec/dataset_strings.h"
#include "frame/ptpclass_impl.h"
#include "session/transaction.h"
#include "session/transaction_blocks.h"
#include "vendor/vendor_operation_table.h"

namespace ptpclass {

namespace {
constexpr size_t kMaxTextBytes = 258;  // without the terminator
}  // namespace

int32_t CPTPClassImpl::SendVendorString9006(uint32_t device, const char* text, uint32_t* out) {
  const vendor::VendorOperation& op = vendor::op::k9006;
  if (text == nullptr || out == nullptr) return kBadArgument;
  if (strnlen(text, kMaxTextBytes + 1) > kMaxTextBytes) return kBadArgument;

  CommandBlock command(op.capacity);
  if (!command.ok()) return kNoMemory;
  ByteWriter writer(command.data(), op.capacity);
  if (WritePtpString(state_.converter, writer, text) != kOk) return kBadArgument;

  vendor::FillCommand(command.header(), op, {});
  ResponseBlock response;
  if (!response.ok()) return kNoMemory;
  uint32_t received = 0;
  const int32_t result =
      RunLockedTransaction(state_, op.slot, device, command.header(),
                           static_cast<uint32_t>(writer.offset()), response.header(), 0, &received);
  *out = response.param(0);
  return result;
}

}  // namespace ptpclass
