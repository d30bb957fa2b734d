// What a camera says about itself, read through the library's interface:
// DeviceInfo, its storages, object handles and ObjectInfo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptpclass/records.h"
#include "core/session.h"

namespace ptpctl {

struct DeviceInfo {
  uint16_t standardVersion = 0;
  uint32_t vendorExtensionId = 0;
  uint16_t vendorExtensionVersion = 0;
  std::string vendorExtensionDesc;
  uint16_t functionalMode = 0;
  std::vector<uint16_t> operations, events, properties, captureFormats, imageFormats;
  std::string manufacturer, model, deviceVersion, serialNumber;

  bool Supports(uint16_t operation) const;
};

struct StorageInfo {
  uint32_t id = 0;
  ptpclass::StorageInfoRecord record{};
  std::string description, volumeLabel;  // bounded copies of the record's strings
};

struct ObjectInfo {
  uint32_t handle = 0;
  ptpclass::ObjectInfoRecord record{};
  std::string filename, keywords;  // bounded copies
  bool isFolder() const { return record.ObjectFormat == 0x3001; }
};

DeviceInfo ReadDeviceInfo(Session& session);
std::vector<uint32_t> ReadStorageIds(Session& session);
StorageInfo ReadStorageInfo(Session& session, uint32_t storageId);
// Every object of the storage (0xFFFFFFFF: all storages), any parent.
std::vector<uint32_t> ReadObjectHandles(Session& session, uint32_t storageId);
ObjectInfo ReadObjectInfo(Session& session, uint32_t handle);

// Vendor chunked transfers are used when the camera lists their operations.
uint32_t DownloadMode(const DeviceInfo& info);
bool ReadsInChunks(const DeviceInfo& info);
uint32_t UploadMode(const DeviceInfo& info);

}  // namespace ptpctl
