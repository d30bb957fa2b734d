// Raw blocks, fixed-size record lists and the 16-bit array of the vendor reads.
#include <cstring>

#include "codec/data_types.h"
#include "codec/dataset_field.h"
#include "vendor/callback_delivery.h"
#include "ptpcore/data_type_codes.h"

namespace ptpclass::vendor {

namespace {
constexpr uint32_t kRecordSize = 16;
constexpr uint32_t kArrayCountSize = 4;
}  // namespace

int32_t DeliverRawBlock(CallbackSequence& sequence, const ptpcore::DatasetReader& data) {
  if (const int32_t begin = sequence.Begin(kBeginItems); begin != kOk) return begin;
  const int32_t result =
      sequence.Item(data.current(), static_cast<uint32_t>(data.remaining()));
  return sequence.End(result);
}

int32_t DeliverRecords16(CallbackSequence& sequence, uint16_t opcode, const ptpcore::DatasetReader& data) {
  ptpcore::DatasetReader records = data;
  // A trailing part-record is ignored; no whole record means nothing to deliver.
  if (!records.Has(kRecordSize)) return kOk;
  if (const int32_t begin = sequence.Begin(kBeginItems); begin != kOk) return begin;
  uint8_t item[kItemHeaderSize + kRecordSize];
  const ItemRecord header{static_cast<uint32_t>(opcode) << 16, 1, kRecordSize};
  std::memcpy(item, &header, sizeof header);
  int32_t result = kOk;
  while (result == kOk && records.Read(item + kItemHeaderSize, kRecordSize)) {
    result = sequence.Item(item, sizeof item);
  }
  return sequence.End(result);
}

int32_t DeliverArrayUint16(const StringConverter& converter, CallbackSequence& sequence,
                           uint16_t opcode, const ptpcore::DatasetReader& data) {
  uint32_t count = 0;
  // The count is the camera's claim: an array that runs past the received
  // bytes is a short reply, refused before any callback.
  if (!data.PeekAt(0, &count)) return kLockOrData;
  if (uint64_t{count} * sizeof(uint16_t) > data.remaining() - kArrayCountSize) return kLockOrData;
  if (const int32_t begin = sequence.Begin(kBeginItems); begin != kOk) return begin;
  uint32_t consumed = 0;
  const int32_t result = DeliverDatasetField(
      converter, &sequence.callbacks(), static_cast<uint32_t>(opcode) << 16, ptpcore::dt::kAUint16,
      data.current(), data.remaining(), &consumed, kWireLayout, 0);
  return sequence.End(result);
}

}  // namespace ptpclass::vendor
