// Dataset encoders and the one decoder (ObjectInfo from SendObjectInfo).
#include <ctime>

#include "camera_state.h"
#include "dataset_reader.h"
#include "dataset_writer.h"
#include "ptp_codes.h"

namespace virtualcam {

std::string FormatPtpDate(int64_t seconds) {
  if (seconds <= 0) return {};
  time_t t = time_t(seconds);
  struct tm tm{};
  if (!gmtime_r(&t, &tm)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::vector<uint8_t> EncodeDeviceInfo(const CameraState& state) {
  DatasetWriter w;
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
  DatasetWriter w;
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
  DatasetWriter w;
  w.U32(o.storageId);
  w.U16(o.format);
  w.U16(o.readOnly ? 1 : 0);
  // Objects of 4 GiB and more report the largest 32-bit size.
  w.U32(o.size > 0xFFFFFFFFull ? 0xFFFFFFFF : uint32_t(o.size));
  bool thumb = !o.thumb.empty();
  w.U16(thumb ? fmt::kExifJpeg : 0);
  w.U32(thumb ? uint32_t(o.thumb.size()) : 0);
  w.U32(o.thumbWidth);
  w.U32(o.thumbHeight);
  w.U32(o.width);
  w.U32(o.height);
  w.U32(o.width ? 24 : 0);
  w.U32(o.parent);
  w.U16(o.isFolder ? 1 : 0);  // generic folder
  w.U32(0);
  w.U32(0);
  w.String(o.name);
  w.String(FormatPtpDate(o.modified));
  w.String(FormatPtpDate(o.modified));
  w.String("");
  return w.Take();
}

bool DecodeObjectInfo(const std::vector<uint8_t>& data, AnnouncedObject* out) {
  DatasetReader r(data.data(), data.size());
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
