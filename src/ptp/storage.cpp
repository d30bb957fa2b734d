// The camera's storages: their IDs and one storage's StorageInfo.
#include <cstddef>
#include <cstring>

#include "ptpcore/dataset_reader.h"
#include "codec/callback_protocol.h"
#include "codec/dataset_strings.h"
#include "frame/ptpclass_impl.h"
#include "ptp/id_list.h"
#include "session/operation_scope.h"
#include "session/read_transaction.h"
#include "ptpcore/operation_codes.h"

namespace ptpclass {
namespace {

constexpr IdListRead kStorageIds{0x1004, 0x10040000};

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
  ptpcore::DatasetReader reader(data, available);
  reader.Skip(kStorageInfoFixedSize);
  int32_t result = ReadNarrowString(converter, reader, record->description,
                                    &record->descriptionLength);
  if (result != kOk) return result;
  return ReadNarrowString(converter, reader, record->volumeLabel, &record->volumeLabelLength);
}

}  // namespace

int32_t CPTPClassImpl::GetStorageIDs(uint32_t device, CallerCallbacks* callbacks) {
  OperationScope scope(
      state_, Slot::kGetStorageIDs,
      {.device = device, .argumentsValid = device != 0 && HasItemCallbacks(callbacks)});
  if (scope.status() != kOk) return scope.status();
  return ReadIdList(state_, scope, kStorageIds, {}, callbacks);
}

int32_t CPTPClassImpl::GetStorageInfo(uint32_t device, uint32_t storageId,
                                      StorageInfoRecord* record) {
  return ReadDataset(state_, Slot::kGetStorageInfo,
                     {.device = device, .argumentsValid = device != 0 && record != nullptr},
                     ptpcore::op::kGetStorageInfo, storageId, [&](const uint8_t* data, uint32_t available) {
                       return DecodeStorageInfo(state_.converter, data, available, record);
                     });
}

}  // namespace ptpclass
