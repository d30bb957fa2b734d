// Dataset encoders and the one decoder (ObjectInfo from SendObjectInfo).
#include <ctime>

#include "camera_state.h"
#include "host/utc_time.h"
#include "ptpcore/dataset_reader.h"
#include "ptpcore/dataset_writer.h"
#include "ptpcore/object_info.h"
#include "ptp_codes.h"

namespace virtualcam {

std::string FormatPtpDate(int64_t seconds) {
  if (seconds <= 0) return {};
  std::tm tm{};
  if (!host::UtcCalendar(seconds, &tm)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::vector<uint8_t> EncodeDeviceInfo(const CameraState& state) {
  ptpcore::DatasetWriter w;
  w.U16(100);
  w.U32(0);  // vendor extension id: none registered
  w.U16(100);
  w.String("ptpclass.virtual: 1.0");
  w.U16(0);
  std::vector<uint16_t> ops;
  for (const OperationEntry& e : OperationTable()) ops.push_back(e.code);
  w.U16Array(ops);
  w.U16Array(SupportedEvents());
  w.U16Array(state.properties.Codes());
  w.U16Array({fmt::kExifJpeg});
  w.U16Array({fmt::kAssociation, fmt::kUndefined, fmt::kText, fmt::kExifJpeg, fmt::kBmp,
              fmt::kPng, fmt::kTiff});
  w.String(state.settings.manufacturer);
  w.String(state.settings.model);
  w.String(state.settings.deviceVersion);
  w.String(state.settings.serialNumber);
  return w.Take();
}

std::vector<uint8_t> EncodeStorageInfo(const Storage& storage) {
  ptpcore::DatasetWriter w;
  uint64_t free = storage.backend->FreeSpace();
  w.U16(0x0004);  // removable RAM
  w.U16(0x0002);  // generic hierarchical
  w.U16(0x0000);  // read-write
  w.U64(storage.backend->Capacity());
  w.U64(free);
  uint64_t images = free / (512 * 1024);
  w.U32(images > 0xFFFFFFFE ? 0xFFFFFFFE : uint32_t(images));
  w.String(storage.backend->Description());
  w.String("VIRTUAL");
  return w.Take();
}

std::vector<uint8_t> EncodeObjectInfo(const StoredObject& o) {
  ptpcore::ObjectInfo info;
  info.storageId = o.storageId;
  info.format = o.format;
  info.protection = o.readOnly ? 1 : 0;
  info.compressedSize = o.size > 0xFFFFFFFFull ? ptpcore::kSizeTooLarge : uint32_t(o.size);
  const bool thumb = !o.thumb.empty();
  info.thumbFormat = thumb ? fmt::kExifJpeg : 0;
  info.thumbCompressedSize = thumb ? uint32_t(o.thumb.size()) : 0;
  info.thumbWidth = o.thumbWidth;
  info.thumbHeight = o.thumbHeight;
  info.imageWidth = o.width;
  info.imageHeight = o.height;
  info.imageBitDepth = o.width ? 24 : 0;
  info.parent = o.parent;
  info.associationType = o.isFolder ? 1 : 0;  // generic folder
  info.filename = o.name;
  info.captureDate = FormatPtpDate(o.modified);
  info.modificationDate = info.captureDate;
  return ptpcore::WriteObjectInfo(info);
}

bool DecodeObjectInfo(const std::vector<uint8_t>& data, AnnouncedObject* out) {
  ptpcore::DatasetReader r(data.data(), data.size());
  r.U32();  // storage: the operation's parameter decides
  out->format = r.U16();
  out->protection = r.U16();
  out->size = r.U32();
  r.U16();  // thumb format
  for (int i = 0; i < 7; ++i) r.U32();  // thumb size .. parent
  r.U16();  // association type
  r.U32();
  r.U32();
  out->filename = r.String();
  return r.ok();
}

}  // namespace virtualcam
