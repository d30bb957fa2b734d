/*
 * Reads a camera's description, storages and objects through an open session. Variable-length
 * answers arrive as tagged items in a CallbackAdapter handler, which parses each with ItemView and
 * collects it into a local result; fixed-size answers are written straight into a record, whose
 * text fields are then copied out as bounded strings. Result codes go through CheckResult with a
 * phrase naming the task. The operation list gathered by ReadDeviceInfo later decides between
 * standard and chunked transfers.
 */
#include "core/camera_info.h"

#include <algorithm>
#include <cstring>

#include "core/callback_adapter.h"
#include "core/tool_error.h"
#include "ptpcore/operation_codes.h"

namespace ptpctl {
namespace {

constexpr uint32_t kDeviceInfoTag = 0x10010000;
constexpr uint32_t kStorageIdsTag = 0x10040000;
constexpr uint32_t kObjectHandlesTag = 0x10070000;
constexpr uint32_t kStandardTransfer = 1;
constexpr uint32_t kChunkedTransfer = 2;

// An item whose elements are not two bytes wide gives an empty list, not misread numbers.
std::vector<uint16_t> U16Array(const ItemView& item) {
  std::vector<uint16_t> out;
  if (item.elementSize != 2) return out;
  for (uint32_t i = 0; i < item.count; ++i) out.push_back(uint16_t(item.Unsigned(i)));
  return out;
}

// The one u32 array item that a storage-ID or handle list delivers.
template <typename Call>
std::vector<uint32_t> ReadIdList(uint32_t tag, const std::string& what, Call call) {
  std::vector<uint32_t> ids;
  CallbackAdapter callbacks;
  callbacks.onItem = [&](const uint8_t* data, uint32_t size) -> int32_t {
    ItemView item;
    // Items that do not parse, or carry another tag or element size, are skipped with 0 so that
    // the operation goes on. A list that never arrives therefore comes back empty.
    if (!ItemView::Parse(data, size, &item) || item.tag != tag || item.elementSize != 4) return 0;
    for (uint32_t i = 0; i < item.count; ++i) ids.push_back(uint32_t(item.Unsigned(i)));
    return 0;
  };
  const int32_t r = call(callbacks.Record());
  // Comes before CheckResult: a handler's exception also makes the callback report
  // kCallbackFailed, and the original exception says more than that code.
  callbacks.Rethrow();
  CheckResult(r, what);
  return ids;
}

// Copies up to the first NUL, or the whole field when it holds none, so reading never runs past
// the record.
std::string Bounded(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

bool DeviceInfo::Supports(uint16_t operation) const {
  return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

DeviceInfo ReadDeviceInfo(Session& session) {
  DeviceInfo info;
  CallbackAdapter callbacks;
  callbacks.onItem = [&](const uint8_t* data, uint32_t size) -> int32_t {
    ItemView item;
    // The upper half of the tag names the dataset and the lower half the field: 0x1001000B passes
    // this test as 0x1001 and selects case 11, the model. Fields that do not arrive keep their
    // defaults, and a number without elements reads as 0.
    if (!ItemView::Parse(data, size, &item) || (item.tag >> 16) != (kDeviceInfoTag >> 16)) return 0;
    switch (item.tag & 0xFFFF) {
      case 0: info.standardVersion = uint16_t(item.Unsigned(0)); break;
      case 1: info.vendorExtensionId = uint32_t(item.Unsigned(0)); break;
      case 2: info.vendorExtensionVersion = uint16_t(item.Unsigned(0)); break;
      case 3: info.vendorExtensionDesc = item.Text(); break;
      case 4: info.functionalMode = uint16_t(item.Unsigned(0)); break;
      case 5: info.operations = U16Array(item); break;
      case 6: info.events = U16Array(item); break;
      case 7: info.properties = U16Array(item); break;
      case 8: info.captureFormats = U16Array(item); break;
      case 9: info.imageFormats = U16Array(item); break;
      case 10: info.manufacturer = item.Text(); break;
      case 11: info.model = item.Text(); break;
      case 12: info.deviceVersion = item.Text(); break;
      case 13: info.serialNumber = item.Text(); break;
      default: break;
    }
    return 0;
  };
  const int32_t r = session.library()->GetDeviceInfo(session.device(), callbacks.Record());
  callbacks.Rethrow();
  CheckResult(r, "reading the camera's DeviceInfo");
  return info;
}

std::vector<uint32_t> ReadStorageIds(Session& session) {
  return ReadIdList(kStorageIdsTag, "listing the camera's storages", [&](ptpclass::CallerCallbacks* cb) {
    return session.library()->GetStorageIDs(session.device(), cb);
  });
}

std::vector<uint32_t> ReadObjectHandles(Session& session, uint32_t storageId) {
  return ReadIdList(kObjectHandlesTag, "listing the camera's objects", [&](ptpclass::CallerCallbacks* cb) {
    return session.library()->GetObjectHandles(session.device(), storageId, 0, 0, cb);
  });
}

StorageInfo ReadStorageInfo(Session& session, uint32_t storageId) {
  StorageInfo info;
  info.id = storageId;
  const int32_t r = session.library()->GetStorageInfo(session.device(), storageId, &info.record);
  CheckResult(r, "reading storage " + std::to_string(storageId) + "'s information");
  // Copied only after the result has been checked, since the record is filled by the call above.
  info.description = Bounded(info.record.description, sizeof info.record.description);
  info.volumeLabel = Bounded(info.record.volumeLabel, sizeof info.record.volumeLabel);
  return info;
}

ObjectInfo ReadObjectInfo(Session& session, uint32_t handle) {
  ObjectInfo info;
  info.handle = handle;
  const int32_t r = session.library()->GetObjectInfo(session.device(), handle, &info.record);
  CheckResult(r, "reading the information of object " + std::to_string(handle));
  info.filename = Bounded(info.record.filename, sizeof info.record.filename);
  info.keywords = Bounded(info.record.keywords, sizeof info.record.keywords);
  return info;
}

// Download and upload are decided separately, each by its own operation, so a camera that lists
// only kReadObjectChunk downloads in chunks but uploads in standard mode.
uint32_t DownloadMode(const DeviceInfo& info) {
  return info.Supports(ptpcore::op::kReadObjectChunk) ? kChunkedTransfer : kStandardTransfer;
}

bool ReadsInChunks(const DeviceInfo& info) { return DownloadMode(info) == kChunkedTransfer; }

uint32_t UploadMode(const DeviceInfo& info) {
  return info.Supports(ptpcore::op::kWriteObjectChunk) ? kChunkedTransfer : kStandardTransfer;
}

}  // namespace ptpctl
