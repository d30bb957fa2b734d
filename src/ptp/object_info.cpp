// ObjectInfo between the camera and a caller's ObjectInfoRecord, both ways.
#include <cstddef>
#include <cstring>

#include "ptpcore/dataset_reader.h"
#include "codec/dataset_strings.h"
#include "frame/ptpclass_impl.h"
#include "session/operation_scope.h"
#include "session/read_transaction.h"
#include "session/transaction_blocks.h"
#include "ptpcore/operation_codes.h"

namespace ptpclass {
namespace {


// The record's first 52 bytes are the dataset's numeric fields, byte for byte.
constexpr uint32_t kObjectInfoFixedSize = 52;
static_assert(offsetof(ObjectInfoRecord, filenameLength) == kObjectInfoFixedSize);

// Fills the record from the dataset. Shorter than the fixed part: 2 with the
// record untouched; a string that runs past the data: 2, the fields before
// it filled.
int32_t DecodeObjectInfo(const StringConverter& converter, const uint8_t* data,
                         uint32_t available, ObjectInfoRecord* record) {
  if (available < kObjectInfoFixedSize) return kLockOrData;
  std::memcpy(record, data, kObjectInfoFixedSize);
  ptpcore::DatasetReader reader(data, available);
  reader.Skip(kObjectInfoFixedSize);
  int32_t result = ReadNarrowString(converter, reader, record->filename, &record->filenameLength);
  if (result != kOk) return result;
  int32_t time = 0;
  if ((result = ReadDateTime(reader, &time)) != kOk) return result;
  record->captureTime = time;
  if ((result = ReadDateTime(reader, &time)) != kOk) return result;
  record->modificationTime = time;
  return ReadNarrowString(converter, reader, record->keywords, &record->keywordsLength);
}

// Writes the dataset into the data area; 96 for anything that cannot be
// sent or does not fit, before a byte goes past the area.
int32_t EncodeObjectInfo(const StringConverter& converter, const ObjectInfoRecord& record,
                         ByteWriter& writer) {
  if (!writer.Write(&record, kObjectInfoFixedSize)) return kBadArgument;
  int32_t result = WritePtpString(converter, writer, record.filename);
  if (result != kOk) return result;
  if ((result = WriteDateTime(writer, record.captureTime)) != kOk) return result;
  if ((result = WriteDateTime(writer, record.modificationTime)) != kOk) return result;
  return WritePtpString(converter, writer, record.keywords);
}

}  // namespace

int32_t CPTPClassImpl::GetObjectInfo(uint32_t device, uint32_t object, ObjectInfoRecord* record) {
  return ReadDataset(state_, Slot::kGetObjectInfo,
                     {.device = device, .argumentsValid = device != 0 && record != nullptr},
                     ptpcore::op::kGetObjectInfo, object, [&](const uint8_t* data, uint32_t available) {
                       return DecodeObjectInfo(state_.converter, data, available, record);
                     });
}

int32_t CPTPClassImpl::SendObjectInfo(uint32_t device, uint32_t storageId, uint32_t parent,
                                      const ObjectInfoRecord* record, uint32_t* storageOut,
                                      uint32_t* parentOut, uint32_t* objectOut) {
  OperationScope scope(
      state_, Slot::kSendObjectInfo,
      {.device = device,
       .argumentsValid = device != 0 && record != nullptr && storageOut != nullptr &&
                         parentOut != nullptr && objectOut != nullptr});
  if (scope.status() != kOk) return scope.status();

  const uint32_t capacity = WriteCapacity(scope.record());
  CommandBlock command(capacity);
  ResponseBlock response;
  if (!command.ok() || !response.ok()) return scope.Finish(kNoMemory);
  command.Set(ptpcore::op::kSendObjectInfo, {storageId, parent}, kPhaseWrite);
  ByteWriter writer(command.data(), capacity);
  int32_t result = EncodeObjectInfo(state_.converter, *record, writer);
  if (result != kOk) return scope.Finish(result);

  uint32_t received = 0;
  result = RunTransaction(state_, device, command.header(), static_cast<uint32_t>(writer.offset()),
                          response.header(), 0, &received);
  if (result == kOk) {
    *storageOut = response.param(0);
    *parentOut = response.param(1);
    *objectOut = response.param(2);
  }
  return scope.Finish(result);
}

}  // namespace ptpclass
