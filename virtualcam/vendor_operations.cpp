// The vendor block: each code gets a small, fixed behaviour so that every
// vendor method of an initiator has something real to talk to.
#include <algorithm>
#include <map>

#include "camera_state.h"
#include "ptpcore/dataset_reader.h"
#include "ptpcore/dataset_writer.h"
#include "jpeg_maker.h"
#include "ptp_codes.h"

namespace virtualcam {
namespace {

constexpr size_t kMaxBlock = 1 << 20;
constexpr size_t kBlock9010 = 65536;
constexpr size_t kLogLimit = 25600;

enum class Kind {
  kAcknowledge,    // no data; the parameters are remembered
  kEcho,           // response parameters = request parameters
  kRegisterWrite,  // register[p1] = p2
  kRegisterRead,   // response p1 = register[p1]
  kOperationCount,
  kCaptureCount,
  kObjectCount,
  kString,         // a PTP string in; response p1 = its count byte
  kStatus,         // 20-byte status block out
  kStorageRecords, // 16-byte records out
  kKeyedStore,     // data in, kept under p1 (64 KiB at most)
  kKeyedRead,      // the data kept under p1
  kText,           // the last string, as UTF-8
  kLog,            // a text log, response p1 = its length
  kOperationList,  // UINT16 array of vendor operation codes
  kEntryList,      // 4-byte word, then 28-byte object entries; p1 = count
  kRescan,         // re-reads the storages
  kBlockStore,     // data in, read back by `partner`
  kBlockRead,      // what `partner` (this code) holds, at most p1 (or 40) bytes
  kValuedStore,    // 0x9A18: data kept under p1
  kValuedRead,     // 0x9A04: data kept under p1, at most p2 bytes
  kViewfinder,     // a live-view JPEG frame, at most p1 bytes
};

struct VendorBehaviour {
  uint16_t code;
  Kind kind;
  uint16_t partner = 0;     // kBlockStore: the code that reads the block
  uint32_t fixedSize = 0;   // blocks of a fixed size (40 bytes)
};

const std::map<uint16_t, VendorBehaviour>& Behaviours() {
  // Never destroyed, like the operation table.
  static const std::map<uint16_t, VendorBehaviour>& table = *[] {
    const VendorBehaviour rows[] = {
        {0x9001, Kind::kEcho},           {0x9002, Kind::kRegisterWrite},
        {0x9003, Kind::kAcknowledge},    {0x9006, Kind::kString},
        {0x9008, Kind::kAcknowledge},    {0x9009, Kind::kAcknowledge},
        {0x900A, Kind::kAcknowledge},    {0x900B, Kind::kAcknowledge},
        {0x900C, Kind::kAcknowledge},    {0x900D, Kind::kAcknowledge},
        {0x900E, Kind::kStatus},         {0x900F, Kind::kStorageRecords},
        {0x9010, Kind::kKeyedRead},      {0x9011, Kind::kKeyedStore},
        {0x9012, Kind::kOperationCount}, {0x9013, Kind::kText},
        {0x9014, Kind::kAcknowledge},    {0x9015, Kind::kAcknowledge},
        {0x9018, Kind::kAcknowledge},    {0x901A, Kind::kAcknowledge},
        {0x901C, Kind::kAcknowledge},    {0x901D, Kind::kLog},
        {0x901E, Kind::kRegisterRead},   {0x901F, Kind::kAcknowledge},
        {0x9020, Kind::kOperationList},  {0x9021, Kind::kEntryList},
        {0x9022, Kind::kAcknowledge},    {0x9023, Kind::kAcknowledge},
        {0x9A01, Kind::kRescan},         {0x9A02, Kind::kAcknowledge},
        {0x9A03, Kind::kRegisterRead},   {0x9A04, Kind::kValuedRead},
        {0x9A05, Kind::kAcknowledge},    {0x9A06, Kind::kAcknowledge},
        {0x9A07, Kind::kBlockStore, 0x9A08, 40},
        {0x9A08, Kind::kBlockRead, 0, 40},
        {0x9A09, Kind::kBlockStore, 0x9A0A}, {0x9A0A, Kind::kBlockRead},
        {0x9A0B, Kind::kBlockStore, 0x9A0C}, {0x9A0C, Kind::kBlockRead},
        {0x9A0D, Kind::kAcknowledge},    {0x9A0E, Kind::kCaptureCount},
        {0x9A0F, Kind::kBlockStore, 0x9A10}, {0x9A10, Kind::kBlockRead},
        {0x9A11, Kind::kBlockStore, 0x9A12}, {0x9A12, Kind::kBlockRead},
        {0x9A13, Kind::kBlockStore, 0x9A14}, {0x9A14, Kind::kBlockRead},
        {0x9A15, Kind::kObjectCount},    {0x9A16, Kind::kBlockRead},
        {0x9A17, Kind::kBlockStore, 0x9A16}, {0x9A18, Kind::kValuedStore},
        {0x9A19, Kind::kViewfinder},
    };
    auto* m = new std::map<uint16_t, VendorBehaviour>;
    for (const VendorBehaviour& row : rows) (*m)[row.code] = row;
    return m;
  }();
  return table;
}

std::vector<uint8_t> Truncated(const std::vector<uint8_t>& block, uint64_t limit) {
  return std::vector<uint8_t>(block.begin(),
                              block.begin() + std::ptrdiff_t(std::min<uint64_t>(limit, block.size())));
}

Answer EntryList(CameraState& s, const OperationRequest& r) {
  uint32_t storageId = r.params[0] ? r.params[0] : kAllHandles;
  uint16_t format = uint16_t(r.params[1]);
  uint32_t first = r.params[2], limit = r.params[3];
  if (storageId != kAllHandles && !s.store.FindStorage(storageId)) {
    return Respond(rc::kInvalidStorageID);
  }
  std::vector<uint32_t> handles = s.store.Select(storageId, format, 0);
  size_t capacity = (s.settings.maxReadSize - 4) / 28;
  ptpcore::DatasetWriter w;
  w.U32(0);
  uint32_t count = 0;
  for (size_t i = first; i < handles.size() && count < capacity && (!limit || count < limit); ++i) {
    const StoredObject* o = s.store.Find(handles[i]);
    w.U32(o->handle);
    w.U16(o->format);
    w.U8(o->readOnly ? 1 : 0);
    w.U32(o->size > 0xFFFFFFFFull ? 0xFFFFFFFF : uint32_t(o->size));
    w.U32(o->parent);
    char text[13] = {};
    o->name.copy(text, 12);  // NUL-terminated within the 13-byte field
    w.Bytes(text, 13);
    ++count;
  }
  std::vector<uint8_t> data = w.Take();
  data[0] = uint8_t(count);
  data[1] = uint8_t(count >> 8);
  return RespondWithData(std::move(data), {count});
}

std::string CameraLog(const CameraState& s) {
  std::string log = s.settings.manufacturer + " " + s.settings.model + " " +
                    s.settings.deviceVersion + "\nsession " + std::to_string(s.sessionId) +
                    "\nobjects " + std::to_string(s.store.count()) + "\ncaptures " +
                    std::to_string(s.captureCount) + "\nvendor operations " +
                    std::to_string(s.vendor.operationsHandled) + "\n";
  if (log.size() > kLogLimit) log.resize(kLogLimit);
  return log;
}

// The codes that only take parameters and answer with parameters.
Answer ParameterOperation(CameraState& s, const VendorBehaviour& b, const OperationRequest& r) {
  VendorState& v = s.vendor;
  const uint32_t* p = r.params;
  switch (b.kind) {
    case Kind::kAcknowledge:
      return Respond(rc::kOK);
    case Kind::kEcho:
      return Respond(rc::kOK, {p[0], p[1]});
    case Kind::kRegisterWrite:
      v.registers[p[0]] = p[1];
      return Respond(rc::kOK);
    case Kind::kRegisterRead: {
      auto reg = v.registers.find(p[0]);
      return Respond(rc::kOK, {reg == v.registers.end() ? 0u : reg->second});
    }
    case Kind::kOperationCount:
      return Respond(rc::kOK, {v.operationsHandled});
    case Kind::kCaptureCount:
      return Respond(rc::kOK, {s.captureCount});
    case Kind::kObjectCount:
      return Respond(rc::kOK, {uint32_t(s.store.count())});
    case Kind::kRescan: {
      ObjectStore::Changes changes = s.store.Scan();
      for (uint32_t h : changes.removed) s.Raise(ev::kObjectRemoved, h);
      for (uint32_t h : changes.added) s.Raise(ev::kObjectAdded, h);
      return Respond(rc::kOK, {uint32_t(changes.added.size()), uint32_t(changes.removed.size())});
    }
    default:
      return Respond(rc::kOperationNotSupported);
  }
}

// The codes whose data phase comes from the initiator and is kept.
Answer StoreOperation(CameraState& s, const VendorBehaviour& b, const OperationRequest& r,
                      DataSource* incoming) {
  VendorState& v = s.vendor;
  const uint32_t* p = r.params;
  std::vector<uint8_t> data;
  switch (b.kind) {
    case Kind::kString: {
      if (!ReadAllBounded(incoming, 1 + 2 * 255, &data) || data.empty()) {
        return Respond(rc::kInvalidParameter);
      }
      if (1 + size_t(data[0]) * 2 != data.size()) return Respond(rc::kInvalidParameter);
      ptpcore::DatasetReader reader(data.data(), data.size());
      v.text = reader.String();
      return Respond(rc::kOK, {data[0]});
    }
    case Kind::kKeyedStore:
      if (!ReadAllBounded(incoming, kBlock9010, &data)) return Respond(rc::kInvalidParameter);
      v.keyedBlocks.Store(p[0], std::move(data));
      return Respond(rc::kOK);
    case Kind::kBlockStore:
    case Kind::kValuedStore: {
      size_t limit = b.fixedSize ? b.fixedSize : kMaxBlock;
      if (!ReadAllBounded(incoming, limit, &data)) return Respond(rc::kInvalidParameter);
      if (b.fixedSize && data.size() != b.fixedSize) return Respond(rc::kInvalidParameter);
      uint32_t declared = b.kind == Kind::kValuedStore ? p[3] : p[0];
      if (!b.fixedSize && declared != data.size()) return Respond(rc::kInvalidParameter);
      uint32_t stored = uint32_t(data.size());
      if (b.kind == Kind::kValuedStore) {
        v.valuedBlocks.Store(p[0], std::move(data));
      } else {
        v.blocks[b.partner] = std::move(data);
      }
      return Respond(rc::kOK, {stored});
    }
    default:
      return Respond(rc::kOperationNotSupported);
  }
}

std::vector<uint8_t> StatusBlock(const CameraState& s) {
  ptpcore::DatasetWriter w;
  w.U32(uint32_t(s.properties.Integer(0x5001)));
  w.U32(uint32_t(s.store.count()));
  w.U32(s.captureCount);
  uint64_t free = s.store.storages().empty() ? 0 : s.store.storages()[0].backend->FreeSpace();
  w.U32(uint32_t(std::min<uint64_t>(free >> 20, 0xFFFFFFFF)));
  w.U32(s.sessionId);
  return w.Take();
}

std::vector<uint8_t> StorageRecords(const CameraState& s) {
  ptpcore::DatasetWriter w;
  for (const Storage& storage : s.store.storages()) {
    w.U32(storage.id);
    w.U32(uint32_t(s.store.Select(storage.id, 0, 0).size()));
    w.U64(storage.backend->FreeSpace());
  }
  return w.Take();
}

// The codes that answer with a data phase to the initiator.
Answer ReadOperation(CameraState& s, const VendorBehaviour& b, const OperationRequest& r) {
  VendorState& v = s.vendor;
  const uint32_t* p = r.params;
  switch (b.kind) {
    case Kind::kStatus:
      return RespondWithData(StatusBlock(s));
    case Kind::kStorageRecords:
      return RespondWithData(StorageRecords(s));
    case Kind::kKeyedRead: {
      // A key nothing was stored under is refused rather than read as empty.
      const std::vector<uint8_t>* block = v.keyedBlocks.Find(p[0]);
      if (!block) return Respond(rc::kInvalidParameter);
      return RespondWithData(*block);
    }
    case Kind::kText:
      return RespondWithData(Truncated(std::vector<uint8_t>(v.text.begin(), v.text.end()),
                                       s.settings.maxReadSize));
    case Kind::kLog: {
      std::string log = CameraLog(s);
      return RespondWithData(std::vector<uint8_t>(log.begin(), log.end()),
                             {uint32_t(log.size())});
    }
    case Kind::kOperationList: {
      ptpcore::DatasetWriter w;
      w.U16Array(VendorOperationCodes());
      return RespondWithData(w.Take());
    }
    case Kind::kEntryList:
      return EntryList(s, r);
    case Kind::kBlockRead: {
      uint64_t limit = std::min<uint64_t>(b.fixedSize ? b.fixedSize : p[0], s.settings.maxReadSize);
      auto block = v.blocks.find(r.code);
      if (block == v.blocks.end()) {
        // A block reads as zeros until something was stored, like memory
        // that was never written.
        return RespondWithData(std::vector<uint8_t>(size_t(std::min<uint64_t>(limit, kMaxBlock))));
      }
      return RespondWithData(Truncated(block->second, limit));
    }
    case Kind::kValuedRead: {
      uint64_t limit = std::min<uint64_t>({p[1], s.settings.maxReadSize, kMaxBlock});
      const std::vector<uint8_t>* block = v.valuedBlocks.Find(p[0]);
      if (!block) return RespondWithData(std::vector<uint8_t>(size_t(limit)));
      return RespondWithData(Truncated(*block, limit));
    }
    case Kind::kViewfinder: {
      std::vector<uint8_t> frame;
      if (!MakeViewfinderFrame(320, 240, ++s.viewfinderFrames, &frame)) return Respond(rc::kGeneralError);
      uint32_t size = uint32_t(frame.size());
      if (size > p[0] || size > s.settings.maxReadSize) return Respond(rc::kInvalidParameter, {size});
      return RespondWithData(std::move(frame), {size});
    }
    default:
      return Respond(rc::kOperationNotSupported);
  }
}

}  // namespace

Answer HandleVendor(CameraState& s, const OperationRequest& r, DataSource* incoming) {
  auto it = Behaviours().find(r.code);
  if (it == Behaviours().end()) return Respond(rc::kOperationNotSupported);
  const VendorBehaviour& b = it->second;
  ++s.vendor.operationsHandled;
  switch (b.kind) {
    case Kind::kString:
    case Kind::kKeyedStore:
    case Kind::kBlockStore:
    case Kind::kValuedStore:
      return StoreOperation(s, b, r, incoming);
    case Kind::kStatus:
    case Kind::kStorageRecords:
    case Kind::kKeyedRead:
    case Kind::kText:
    case Kind::kLog:
    case Kind::kOperationList:
    case Kind::kEntryList:
    case Kind::kBlockRead:
    case Kind::kValuedRead:
    case Kind::kViewfinder:
      return ReadOperation(s, b, r);
    default:
      return ParameterOperation(s, b, r);
  }
}

}  // namespace virtualcam
