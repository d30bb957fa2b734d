// The nine extended functions, each built from PTP operations on the link so
// that they work against any camera that answers them.

#include <cstring>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/module_path.h"
#include "host/text.h"
#include "object_store.h"
#include "ptpcore/chunk_plan.h"
#include "ptpcore/settings_block.h"
#include "ptpcore/format_codes.h"
#include "ptpcore/object_info.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/property_codes.h"
#include "ptpcore/response_codes.h"
#include "transport_api.h"
#include "transport_results.h"
#include "transport_session.h"

namespace brelm {
namespace {

namespace op = ptpcore::op;
namespace prop = ptpcore::prop;
namespace layout = ptpcore::settings_block;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t ReadProperty(TransportSession& s, uint16_t code, std::vector<uint8_t>* value) {
  LinkReply reply;
  return RunOperationInto(s, op::kGetDevicePropValue, {code}, value, 64 * 1024, &reply);
}

int32_t ReadInteger(TransportSession& s, uint16_t code, uint32_t* out) {
  std::vector<uint8_t> v;
  int32_t r = ReadProperty(s, code, &v);
  if (r != kOk) return r;
  uint32_t value = 0;
  for (size_t i = v.size() < 4 ? v.size() : 4; i-- > 0;) value = value << 8 | v[i];
  *out = value;
  return kOk;
}

int32_t ReadFunctionMap(TransportSession& s, std::vector<uint32_t>* entries) {
  std::vector<uint8_t> v;
  int32_t r = ReadProperty(s, prop::kFunctionMap, &v);
  if (r != kOk) return r;
  if (v.size() < 4) return kLinkFailure;
  uint32_t count = Le32(v.data());
  if (count > (v.size() - 4) / 4) return kLinkFailure;
  entries->resize(count);
  for (uint32_t i = 0; i < count; ++i) (*entries)[i] = Le32(v.data() + 4 + 4 * i);
  return kOk;
}

// Bytes through 0x901B in pieces the camera accepts, straight into buffer.
int32_t ReadObjectInto(TransportSession& s, uint32_t handle, uint8_t* buffer, uint32_t size) {
  uint32_t done = 0;
  while (done < size || size == 0) {
    const ptpcore::ChunkPiece piece = ptpcore::NextReadPiece(done, size, s.maxReadSize);
    LinkReply reply;
    int32_t r = RunOperation(s, op::kReadObjectChunk, {handle, done, piece.length, piece.sequence},
                             nullptr, 0, false, buffer + done, piece.length, &reply);
    if (r != kOk) {
      if (ptpcore::LeavesSequenceOpen(piece.sequence)) {
        LinkReply ignored;
        uint8_t byte = 0;
        RunOperation(s, op::kReadObjectChunk, {handle, done, 1, ptpcore::kSequenceLast}, nullptr, 0,
                     false, &byte, 1, &ignored);
      }
      return r;
    }
    if (size == 0) return kOk;
    if (reply.stored == 0) return kLinkFailure;
    done += uint32_t(reply.stored);
  }
  return kOk;
}

int32_t SendObjectInfo(TransportSession& s, uint32_t storageId, uint32_t parent,
                       uint16_t format, uint32_t size, const std::string& name,
                       uint32_t* handle) {
  ptpcore::ObjectInfo dataset;
  dataset.storageId = storageId;
  dataset.format = format;
  dataset.compressedSize = size;
  dataset.parent = parent;
  dataset.associationType = format == ptpcore::fmt::kAssociation ? 1 : 0;
  dataset.filename = name;
  std::vector<uint8_t> info = ptpcore::WriteObjectInfo(dataset);
  LinkReply reply;
  int32_t r = RunOperation(s, op::kSendObjectInfo, {storageId, parent}, info.data(), info.size(),
                           true, nullptr, 0, &reply);
  if (r == kOk) *handle = reply.params[2];
  return r;
}

std::string BaseName(const std::string& path) { return path.substr(host::FolderOf(path).size()); }

int32_t UploadFile(TransportSession& s, const char* path, uint32_t storageId, uint32_t parent,
                   uint32_t* handleOut) {
  // The caller's path is in the host's narrow code page; names go out as UTF-8.
  const std::string utf8 = host::NarrowToUtf8(path);
  host::File file = host::OpenFile(utf8, host::OpenMode::kRead);
  uint64_t fileSize = 0;
  if (!file.valid() || !file.IsRegular() || !file.Size(&fileSize) || fileSize > 0xFFFFFFFFull) {
    return kFileError;
  }
  uint32_t size = uint32_t(fileSize);
  std::string name = BaseName(utf8);
  uint32_t handle = 0;
  int32_t r = SendObjectInfo(s, storageId, parent, virtualcam::FormatFromName(name, false), size,
                             name, &handle);
  std::vector<uint8_t> piece(size < s.maxWriteSize ? size : s.maxWriteSize);
  uint32_t sent = 0;
  uint32_t lastSequence = ptpcore::kSequenceWhole;
  while (r == kOk) {
    uint32_t length = size - sent < s.maxWriteSize ? size - sent : s.maxWriteSize;
    size_t got = 0;
    while (got < length) {
      int64_t n = file.ReadAt(piece.data() + got, length - got, uint64_t(sent) + got);
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got < length) {
      r = kFileError;
      break;
    }
    lastSequence = ptpcore::WriteSequence(sent, length, size);
    LinkReply reply;
    r = RunOperation(s, op::kWriteObjectChunk, {sent, length, lastSequence}, piece.data(), length,
                     true, nullptr, 0, &reply);
    sent += length;
    if (sent >= size) break;
  }
  file.Close();
  if (r != kOk && ptpcore::LeavesSequenceOpen(lastSequence)) {
    // Tells the camera the upload is over; it drops the partial object.
    LinkReply ignored;
    RunOperation(s, op::kWriteObjectChunk, {sent + 1, 1, ptpcore::kSequenceLast}, nullptr, 0, true,
                 nullptr, 0, &ignored);
  }
  if (r == kOk && handleOut) *handleOut = handle;
  return r;
}

}  // namespace

void NoteCallerTransaction(TransportSession& s, const LinkCommand& command, bool answered,
                           const uint8_t* data, size_t size) {
  if (command.paramCount < 1 || command.params[0] != prop::kCapabilityWord) return;
  // The value itself, or a descriptor's CurrentValue after its code, type,
  // get/set byte and factory default.
  size_t at = 0;
  if (command.code == op::kGetDevicePropDesc) {
    const uint16_t type = size >= 4 ? uint16_t(data[2] | data[3] << 8) : 0;
    const size_t width = type == 0x0003 || type == 0x0004 ? 2 : type == 0x0005 || type == 0x0006 ? 4 : 0;
    if (width == 0) size = 0;
    at = 5 + width;
  } else if (command.code != op::kGetDevicePropValue) {
    return;
  }
  const bool readable = answered && size >= at + 2;
  const uint32_t low = readable ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 : 0;
  if (!layout::IsSized(low)) {
    s.callerMaySizeFixedBlock = true;
  } else {
    s.callerSawSizedBlock = true;
  }
}

int32_t ReadSetting(uint32_t deviceHandle, uint32_t settingId, void* buffer) {
  if (!buffer) return kBadArgument;
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  if (settingId != kSettingsBlockId) return kNotSupported;
  TransportSession& s = *l.session;
  uint32_t capability = 0;
  std::vector<uint32_t> fresh;
  std::vector<uint8_t> area;
  int32_t r = ReadInteger(s, prop::kCapabilityWord, &capability);
  if (r == kOk && !s.functionMap) r = ReadFunctionMap(s, &fresh);
  if (r == kOk) r = ReadProperty(s, prop::kSettingsArea, &area);
  if (r != kOk) return r;
  // The block must fit every size the caller may have allocated: no more
  // than 656 + 4 per entry of the count it was told, and the fixed 816 bytes
  // unless it is known to have sized from that count.
  const std::vector<uint32_t>& entries = s.functionMap ? *s.functionMap : fresh;
  const bool sized = s.functionMap && s.callerSawSizedBlock && !s.callerMaySizeFixedBlock &&
                     layout::IsSized(capability);
  uint32_t count = uint32_t(entries.size());
  if (!sized && count > layout::kFixedEntries) count = layout::kFixedEntries;
  const uint32_t size = s.functionMap ? layout::SizedSize(count) : layout::kFixedSize;
  std::vector<uint8_t> block(size);
  if (area.size() >= 4) {
    uint32_t n = Le32(area.data());
    if (n > area.size() - 4) n = uint32_t(area.size() - 4);
    std::memcpy(block.data(), area.data() + 4, n < layout::kAreaSize ? n : layout::kAreaSize);
  }
  block[layout::kCountOffset] = uint8_t(count);
  block[layout::kCountOffset + 1] = uint8_t(count >> 8);
  for (uint32_t i = 0; i < count; ++i) {
    for (int b = 0; b < 4; ++b) {
      block[layout::kEntriesOffset + layout::kEntrySize * i + b] = uint8_t(entries[i] >> (8 * b));
    }
  }
  std::memcpy(buffer, block.data(), block.size());
  return kOk;
}

int32_t WriteSetting(uint32_t deviceHandle, uint32_t settingId, const void* buffer) {
  if (!buffer) return kBadArgument;
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  if (settingId != kSettingsBlockId) return kNotSupported;
  // Only the camera's own part of the block is written; the function map
  // belongs to the camera.
  std::vector<uint8_t> value(4 + layout::kAreaSize);
  value[0] = uint8_t(layout::kAreaSize);
  value[1] = uint8_t(layout::kAreaSize >> 8);
  std::memcpy(value.data() + 4, buffer, layout::kAreaSize);
  LinkReply reply;
  return RunOperation(*l.session, op::kSetDevicePropValue, {prop::kSettingsArea}, value.data(),
                      value.size(), true, nullptr, 0, &reply);
}

int32_t ReleaseControlEx(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                         uintptr_t a5, uintptr_t a6) {
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  TransportSession& s = *l.session;
  auto* out = reinterpret_cast<uint8_t*>(a6);
  switch (a2) {
    case kReleaseBegin:
    case kReleaseEnd:
      return kOk;
    case kReleaseShutter: {
      LinkReply reply;
      int32_t r = RunOperation(s, op::kInitiateCapture, {uint32_t(a3), uint32_t(a4)}, nullptr, 0,
                               false, nullptr, 0, &reply);
      if (r != kOk) return r;
      s.lastCaptured = reply.params[0];
      if (out && a5 >= 4) std::memcpy(out, &s.lastCaptured, 4);
      return kOk;
    }
    case kReleaseParameterBlock: {
      if (!out || a5 < kReleaseBlockSize) return kBadArgument;
      struct Field {
        uint16_t property;
        uint32_t offset, width;
      } fields[] = {{prop::kReleaseMode, 8, 1},   {0x500E, 12, 2}, {0x500D, 16, 4},
                    {0x5007, 20, 2},        {0x500F, 24, 2}, {prop::kReleaseSetting, 28, 2},
                    {0x5005, 32, 2},        {0x5001, 36, 1}};
      uint8_t block[kReleaseBlockSize] = {};
      block[0] = uint8_t(kReleaseBlockSize);
      for (const Field& f : fields) {
        uint32_t v = 0;
        int32_t r = ReadInteger(s, f.property, &v);
        if (r != kOk) return r;
        for (uint32_t b = 0; b < f.width; ++b) block[f.offset + b] = uint8_t(v >> (8 * b));
      }
      std::memcpy(block + 40, &s.lastCaptured, 4);
      std::memcpy(out, block, kReleaseBlockSize);
      return kOk;
    }
    default:
      return kNotSupported;
  }
}

int32_t ReleaseControlGetReleasedData(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3,
                                      uintptr_t a4) {
  auto* buffer = reinterpret_cast<uint8_t*>(a2);
  auto* sizeOut = reinterpret_cast<uint32_t*>(a4);
  if (!sizeOut) return kBadArgument;
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  TransportSession& s = *l.session;
  if (!s.lastCaptured) return kNothingCaptured;
  std::vector<uint8_t> info;
  LinkReply reply;
  int32_t r = RunOperationInto(s, op::kGetObjectInfo, {s.lastCaptured}, &info, 4096, &reply);
  if (r != kOk) return r;
  if (info.size() < 12) return kLinkFailure;
  uint32_t size = Le32(info.data() + 8);
  *sizeOut = size;
  if (!buffer) return kOk;  // a size query
  if (a3 < size) return kBufferTooSmall;
  return ReadObjectInto(s, s.lastCaptured, buffer, size);
}

int32_t ReleaseControlGetViewFinderData(uint32_t deviceHandle, uintptr_t a2) {
  auto* request = reinterpret_cast<ViewFinderRequest*>(a2);
  if (!request || !request->buffer) return kBadArgument;
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  LinkReply reply;
  int32_t r = RunOperation(*l.session, op::kGetViewfinderFrame, {request->capacity}, nullptr, 0, false,
                           static_cast<uint8_t*>(request->buffer), request->capacity, &reply);
  if (r == ptpcore::rc::kInvalidParameter && reply.params[0] > request->capacity) {
    request->size = reply.params[0];
    return kBufferTooSmall;
  }
  request->size = r == kOk ? uint32_t(reply.stored) : 0;
  return r;
}

int32_t GetFunctionMapNum(uint32_t deviceHandle, uint32_t* count) {
  if (!count) return kBadArgument;
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  TransportSession& s = *l.session;
  if (!s.functionMap) {
    std::vector<uint32_t> entries;
    int32_t r = ReadFunctionMap(s, &entries);
    if (r != kOk) return r;
    s.functionMap = std::move(entries);
  }
  *count = uint32_t(s.functionMap->size());
  return kOk;
}

int32_t PutFile(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3) {
  return PutFileEx(deviceHandle, a2, 0, a3, 0);
}

int32_t PutFileEx(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5) {
  const char* path = reinterpret_cast<const char*>(a2);
  if (!path || !*path) return kBadArgument;
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  return UploadFile(*l.session, path, uint32_t(a3), uint32_t(a4),
                    reinterpret_cast<uint32_t*>(a5));
}

int32_t CreateDir(uint32_t deviceHandle, uintptr_t a2) {
  const char* name = reinterpret_cast<const char*>(a2);
  if (!name || !*name || std::strchr(name, '/') || std::strchr(name, '\\')) return kBadArgument;
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  uint32_t handle = 0;
  return SendObjectInfo(*l.session, 0, 0, 0x3001, 0, name, &handle);
}

}  // namespace brelm
