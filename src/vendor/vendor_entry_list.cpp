// The 0x9021 entry list: 28-byte wire entries reshaped into VendorEntryRecords.
#include <cstring>

#include "vendor/callback_delivery.h"

namespace ptpclass::vendor {

namespace {

constexpr size_t kSkippedWord = 4;
constexpr size_t kEntrySize = 28;
constexpr size_t kTextFieldSize = 13;
// Header + record + the spare byte every item buffer carries.
constexpr size_t kItemBufferSize = kItemHeaderSize + sizeof(VendorEntryRecord) + 1;
static_assert(kItemBufferSize == 292);

// Reshapes one wire entry (exactly kEntrySize bytes) into record. Values are
// read into locals: the record is packed and its fields are not aligned.
void ReshapeEntry(ptpcore::DatasetReader entry, void* record) {
  uint32_t value1 = 0, value4 = 0, value5 = 0;
  uint16_t value2 = 0;
  uint8_t value3 = 0;
  char text[kTextFieldSize] = {};
  entry.Read(&value1);
  entry.Read(&value2);
  entry.Read(&value3);
  entry.Read(&value4);
  entry.Read(&value5);
  entry.Read(text, sizeof text);
  VendorEntryRecord r{};
  r.value1 = value1;
  r.value2 = value2;
  r.value3 = value3;
  r.value4 = value4;
  r.value5 = value5;
  const size_t length = strnlen(text, sizeof text);
  std::memcpy(r.text, text, length);
  r.textLength = length == 0 ? 0 : static_cast<uint8_t>(length + 1);
  std::memcpy(record, &r, sizeof r);
}

}  // namespace

int32_t DeliverEntries28(CallbackSequence& sequence, uint16_t opcode, uint32_t entryCount,
                         const ptpcore::DatasetReader& data) {
  if (entryCount == 0) return kOk;
  if (const int32_t begin = sequence.Begin(kBeginItems); begin != kOk) return begin;
  ptpcore::DatasetReader entries = data;
  entries.Skip(kSkippedWord);
  uint8_t item[kItemBufferSize];
  const ItemRecord header{static_cast<uint32_t>(opcode) << 16, 1, sizeof(VendorEntryRecord)};
  int32_t result = kOk;
  for (uint32_t i = 0; result == kOk && i < entryCount && entries.Has(kEntrySize); ++i) {
    std::memset(item, 0, sizeof item);
    std::memcpy(item, &header, sizeof header);
    ReshapeEntry(ptpcore::DatasetReader(entries.current(), kEntrySize), item + kItemHeaderSize);
    entries.Skip(kEntrySize);
    result = sequence.Item(item, kItemHeaderSize + sizeof(VendorEntryRecord));
  }
  return sequence.End(result);
}

}  // namespace ptpclass::vendor
