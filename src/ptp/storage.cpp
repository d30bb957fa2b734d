// The camera's storages: their IDs and one storage's StorageInfo.
#include <cstddef>
#include <cstring>

#include "codec/byte_reader.h"
#include "codec/callback_protocol.h"
#include "frame/ptpclass_impl.h"
#include "ptp/dataset_strings.h"
#include "ptp/id_list.h"
#include "ptp/read_transaction.h"
#include "session/locked_session.h"

namespace ptpclass {
namespace {

constexpr IdListRead kStorageIds{0x1004, 0x10040000};
constexpr uint16_t kOpGetStorageInfo = 0x1005;

// The numeric head of StorageInfo; the record mirrors it byte for byte.
constexpr uint32_t kStorageInfoFixedSize = 26;
static_assert(offsetof(StorageInfoRecord, descriptionLength) == kStorageInfoFixedSize);

// Fills the record from the dataset. A dataset shorter than its fixed part
// leaves the record untouched; a string that runs past the data stops the
// filling there. Both are 2.
int32_t DecodeStorageInfo(const StringConverter& converter, const uint8_t* data,
                          uint32_t available, StorageInfoRecord* record) {
  if (available < kStorageInfoFixedSize) return kLockOrData;
  std::memcpy(record, data, kStorageInfoFixedSize);
  ByteReader reader(data, available);
  reader.Skip(kStorageInfoFixedSize);
  int32_t result = ReadNarrowString(converter, reader, record->description,
                                    &record->descriptionLength);
  if (result != kOk) return result;
  return ReadNarrowString(converter, reader, record->volumeLabel, &record->volumeLabelLength);
}

}  // namespace

int32_t CPTPClassImpl::GetStorageIDs(uint32_t device, CallerCallbacks* callbacks) {
  if (device == 0 || !HasItemCallbacks(callbacks)) return kBadArgument;
  // This one looks the session up before it tests the transport.
  if (sessions == nullptr) return kNoMemory;
  SessionRecord found{};
  if (sessions->Find(device, &found) < 0) return kBadArgument;
  if (fnSendCommand == nullptr) return kNotLoaded;
  LockedSession scope(*this, device);
  if (scope.status() != kOk) return scope.status();
  return ReadIdList(*this, scope, kStorageIds, {}, callbacks);
}

int32_t CPTPClassImpl::GetStorageInfo(uint32_t device, uint32_t storageId,
                                      StorageInfoRecord* record) {
  if (device == 0 || record == nullptr) return kBadArgument;
  return ReadDataset(*this, device, kOpGetStorageInfo, storageId,
                     [&](const uint8_t* data, uint32_t available) {
                       return DecodeStorageInfo(converter, data, available, record);
                     });
}

}  // namespace ptpclass
