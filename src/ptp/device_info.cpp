// GetDeviceInfo: the DeviceInfo dataset, field by field, as ItemRecords.
#include <iterator>

#include "codec/callback_protocol.h"
#include "codec/dataset_field.h"
#include "frame/ptpclass_impl.h"
#include "session/operation_scope.h"
#include "session/read_transaction.h"
#include "session/transaction_blocks.h"
#include "ptpcore/operation_codes.h"

namespace ptpclass {
namespace {


struct DeviceInfoField {
  const char* name;
  uint16_t typeCode;
};

// The DeviceInfo dataset in dataset order; the index is the tag's low half.
constexpr DeviceInfoField kDeviceInfoFields[] = {
    {"StandardVersion", 0x0004},
    {"VendorExtensionID", 0x0006},
    {"VendorExtensionVersion", 0x0004},
    {"VendorExtensionDesc", 0xFFFF},
    {"FunctionalMode", 0x0004},
    {"OperationsSupported", 0x4004},
    {"EventsSupported", 0x4004},
    {"DevicePropertiesSupported", 0x4004},
    {"CaptureFormats", 0x4004},
    {"ImageFormats", 0x4004},
    {"Manufacturer", 0xFFFF},
    {"Model", 0xFFFF},
    {"DeviceVersion", 0xFFFF},
    {"SerialNumber", 0xFFFF},
};

}  // namespace

int32_t CPTPClassImpl::GetDeviceInfo(uint32_t device, CallerCallbacks* callbacks) {
  OperationScope scope(
      state_, Slot::kGetDeviceInfo,
      {.device = device, .argumentsValid = device != 0 && HasItemCallbacks(callbacks)});
  if (scope.status() != kOk) return scope.status();

  // DeviceInfo is asked outside the session's numbering: ids 0, and the
  // session's transaction id stays where it is. The transport is offered the
  // whole buffer, spare byte included, so the block holds one more data byte.
  const uint32_t capacity = ReadCapacity(scope.record());
  ResponseBlock response(capacity + 1);
  CommandBlock command;
  if (!response.ok() || !command.ok()) return scope.Finish(kNoMemory);
  command.Set(ptpcore::op::kGetDeviceInfo, {}, kPhaseRead);
  uint32_t received = 0;
  int32_t result = state_.companions.fnSendCommand(device, command.header(), kCommandHeaderSize + 1,
                                                   response.header(),
                                                   kResponseHeaderSize + capacity + 1, &received);
  if (result != kOk) return scope.Finish(result);

  CallbackSequence sequence(*callbacks);
  result = sequence.Begin(kBeginItems);
  if (result != kOk) return scope.Finish(result);
  // A dataset that ends early delivers the fields that start inside it; a
  // field cut short is 2.
  const uint32_t available = response.DataReceived(received);
  uint32_t offset = 0;
  for (uint32_t index = 0; index < std::size(kDeviceInfoFields) && offset < available; ++index) {
    uint32_t consumed = 0;
    const uint32_t tag = uint32_t{ptpcore::op::kGetDeviceInfo} << 16 | index;
    result = DeliverDatasetField(state_.converter, callbacks, tag,
                                 kDeviceInfoFields[index].typeCode, response.data() + offset,
                                 available - offset, &consumed, kWireLayout, 0);
    if (result != kOk) break;
    offset += consumed;
  }
  return scope.Finish(sequence.End(result));
}

}  // namespace ptpclass
