// Every operation walked through its failure points: for k = 0, 1, 2, ... the
// k-th allocation, lock call or transport call of the operation fails, until
// a run passes them all and succeeds. Each failing run must report it, leave
// the device lock free, leave no session half made and keep onBegin and onEnd
// paired; leaks show under the sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_transport.h"
#include "frame/ptpclass_impl.h"
#include "platform/fault_injection.h"
#include "session/device_lock.h"
#include "session/session_record.h"

namespace ptpclass {
namespace {

using fake::PutString;
using fake::PutU16;
using fake::PutU32;
using fake::PutU64;
using fake::PutU8;

// ---- the walk: one count over every failure point of a run ------------------

enum class Point { kAllocation, kLockOpen, kLockAcquire, kLockRelease, kTransport };

const char* PointName(Point point) {
  switch (point) {
    case Point::kAllocation: return "allocation";
    case Point::kLockOpen: return "lock open";
    case Point::kLockAcquire: return "lock acquire";
    case Point::kLockRelease: return "lock release";
    case Point::kTransport: return "transport call";
  }
  return "?";
}

// The library under test makes its calls on the test's thread only.
struct Walk {
  bool armed = false;
  int failAt = -1;  // index of the point that fails
  int seen = 0;     // points passed in this run
  bool failed = false;
  Point failedPoint = Point::kAllocation;
  std::string failedCall;
};
Walk walk;

bool TakePoint(Point point, const char* call) {
  if (!walk.armed || walk.seen++ != walk.failAt) return false;
  walk.failed = true;
  walk.failedPoint = point;
  walk.failedCall = call;
  return true;
}

bool PlatformHook(platform::testing::FaultSite site) {
  using platform::testing::FaultSite;
  switch (site) {
    case FaultSite::kAllocation: return TakePoint(Point::kAllocation, "allocation");
    case FaultSite::kLockOpen: return TakePoint(Point::kLockOpen, "OpenNamedLock");
    case FaultSite::kLockAcquire: return TakePoint(Point::kLockAcquire, "AcquireNamedLock");
    case FaultSite::kLockRelease: return TakePoint(Point::kLockRelease, "ReleaseNamedLock");
  }
  return false;
}

// ---- the scripted camera and its transport ---------------------------------

constexpr int32_t kTransportError = 0x2002;
constexpr uint32_t kTransferLimit = 512;  // the camera's read and write limits
constexpr uint32_t kBigObject = 0x42;     // read in several chunks
constexpr uint32_t kSmallObject = 0x43;   // read whole
constexpr uint32_t kBigObjectSize = 1300;
constexpr uint16_t kCameraProperty = 0x5001;   // known to the camera only
constexpr uint16_t kLibraryProperty = 0xD00A;  // described by the camera data
constexpr uint32_t kStopsAtOnce = 0x00100000;
constexpr uint32_t kSizedSettings = 0x0600;
constexpr uint32_t kEntryPresentAndStopsAtOnce = 0xC0000000;

struct Property {
  uint16_t dataType;
  std::vector<uint8_t> value;
};

struct Camera {
  uint32_t functionMapCount = 8;
  std::map<uint16_t, Property> properties;
  std::map<uint32_t, std::vector<uint8_t>> objects;
  std::vector<uint8_t> settingsBlock;
  std::vector<uint8_t> uploaded;
  int openSessions = 0;
  uint32_t nextHandle = 0x100;

  void Reset(uint32_t capability) {
    *this = Camera{};
    auto u32 = [](uint32_t v) {
      std::vector<uint8_t> bytes;
      PutU32(bytes, v);
      return bytes;
    };
    std::vector<uint8_t> noModel;
    PutString(noModel, "");
    properties[0xD02E] = {0x0006, u32(kTransferLimit)};
    properties[0xD02F] = {0x0006, u32(kTransferLimit)};
    properties[0xD032] = {0xFFFF, noModel};
    properties[0xD030] = {0x0006, u32(capability)};
    properties[kCameraProperty] = {0x0004, {7, 0}};
    properties[kLibraryProperty] = {0x0004, {2, 0}};
    for (uint32_t i = 0; i < kBigObjectSize; ++i) {
      objects[kBigObject].push_back(static_cast<uint8_t>(i * 7));
    }
    objects[kSmallObject].assign(300, 0x5A);
    // The sized settings block: 656 bytes and 4 per function-map entry; entry
    // 0 says the camera stops a chunked read at once.
    settingsBlock.assign(656 + 4 * functionMapCount, 0);
    PutAt(settingsBlock, 652, static_cast<uint16_t>(functionMapCount));
    PutAt(settingsBlock, 654, kEntryPresentAndStopsAtOnce);
  }

  template <typename T>
  static void PutAt(std::vector<uint8_t>& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
  }
};
Camera camera;

struct Answer {
  uint16_t responseCode = 0x2001;
  uint32_t params[5] = {};
  std::vector<uint8_t> data;
};

std::vector<uint8_t> DeviceInfo() {
  std::vector<uint8_t> d;
  PutU16(d, 100);
  PutU32(d, 6);
  PutU16(d, 100);
  PutString(d, "walk");
  PutU16(d, 0);
  PutU32(d, 3);
  for (uint16_t op : {0x1001, 0x1002, 0x1003}) PutU16(d, op);
  PutU32(d, 0);
  PutU32(d, 1);
  PutU16(d, 0xD02E);
  PutU32(d, 0);
  PutU32(d, 1);
  PutU16(d, 0x3801);
  for (const char* text : {"Maker", "WalkCam", "1.0", "0001"}) PutString(d, text);
  return d;
}

std::vector<uint8_t> StorageInfo() {
  std::vector<uint8_t> d;
  PutU16(d, 4);
  PutU16(d, 2);
  PutU16(d, 0);
  PutU64(d, 1u << 30);
  PutU64(d, 1u << 29);
  PutU32(d, 100);
  PutString(d, "Card");
  PutString(d, "WALK");
  return d;
}

std::vector<uint8_t> ObjectInfo(uint32_t object) {
  std::vector<uint8_t> d;
  PutU32(d, 0x10001);  // StorageID
  PutU16(d, 0x3801);   // ObjectFormat
  PutU16(d, 0);        // ProtectionStatus
  PutU32(d, static_cast<uint32_t>(camera.objects[object].size()));
  PutU16(d, 0);                           // ThumbFormat
  for (int i = 0; i < 7; ++i) PutU32(d, 0);  // thumb size and sizes .. ParentObject
  PutU16(d, 0);                           // AssociationType
  PutU32(d, 0);                           // AssociationDesc
  PutU32(d, 0);                           // SequenceNumber
  PutString(d, "DSC0001.JPG");
  PutString(d, "20240102T030405");
  PutString(d, "");
  PutString(d, "");
  return d;
}

std::vector<uint8_t> Descriptor(uint16_t code, const Property& p) {
  std::vector<uint8_t> d;
  PutU16(d, code);
  PutU16(d, p.dataType);
  PutU8(d, 1);
  d.insert(d.end(), p.value.begin(), p.value.end());
  d.insert(d.end(), p.value.begin(), p.value.end());
  PutU8(d, 0);
  return d;
}

Answer AnswerCommand(uint16_t opcode, const uint32_t* p, const uint8_t* out, uint32_t outSize) {
  Answer a;
  switch (opcode) {
    case 0x1001:
      a.data = DeviceInfo();
      break;
    case 0x1004:
      PutU32(a.data, 1);
      PutU32(a.data, 0x10001);
      break;
    case 0x1005:
      a.data = StorageInfo();
      break;
    case 0x1007:
      PutU32(a.data, 2);
      PutU32(a.data, kBigObject);
      PutU32(a.data, kSmallObject);
      break;
    case 0x1008:
      a.data = ObjectInfo(p[0]);
      break;
    case 0x1009:
      a.data = camera.objects[p[0]];
      break;
    case 0x100C:
      a.params[0] = p[0];
      a.params[1] = p[1];
      a.params[2] = 0x44;
      break;
    case 0x100D:
    case 0x9019:
      camera.uploaded.insert(camera.uploaded.end(), out, out + outSize);
      break;
    case 0x1014:
    case 0x1015:
    case 0x1016: {
      auto it = camera.properties.find(static_cast<uint16_t>(p[0]));
      if (it == camera.properties.end()) {
        a.responseCode = 0x200A;
        break;
      }
      if (opcode == 0x1014) a.data = Descriptor(it->first, it->second);
      if (opcode == 0x1015) a.data = it->second.value;
      if (opcode == 0x1016) it->second.value.assign(out, out + outSize);
      break;
    }
    case 0x901B: {
      const std::vector<uint8_t>& object = camera.objects[p[0]];
      const uint32_t from = std::min<uint32_t>(p[1], static_cast<uint32_t>(object.size()));
      const uint32_t n = std::min<uint32_t>(p[2], static_cast<uint32_t>(object.size()) - from);
      a.data.assign(object.begin() + from, object.begin() + from + n);
      a.params[0] = n;
      break;
    }
    case 0x9021:
      a.params[0] = 2;
      PutU32(a.data, 0);
      for (uint32_t entry = 1; entry <= 2; ++entry) {
        PutU32(a.data, entry);
        PutU16(a.data, 2);
        PutU8(a.data, 3);
        PutU32(a.data, 4);
        PutU32(a.data, 5);
        const char text[13] = "entry";
        a.data.insert(a.data.end(), text, text + sizeof text);
      }
      break;
    case 0x9020:
      PutU32(a.data, 3);
      for (uint16_t v : {1, 2, 3}) PutU16(a.data, v);
      break;
    case 0x9A09:
      break;
    case 0x9A0A:
      a.data.assign(p[0], 0x9A);
      break;
    default:
      break;
  }
  return a;
}

int32_t PTPCLASS_STDCALL SendCommand(uint32_t, PtpCommandBlock* command, uint32_t commandSize,
                    PtpResponseBlock* response, uint32_t capacity, uint32_t* received) {
  if (TakePoint(Point::kTransport, "SendCommand")) return kTransportError;
  PtpCommandBlock request;
  std::memcpy(&request, command, sizeof request);
  uint32_t params[5];
  std::memcpy(params, reinterpret_cast<const uint8_t*>(command) + offsetof(PtpCommandBlock, params),
              sizeof params);
  const auto* out = reinterpret_cast<const uint8_t*>(command) + kCommandHeaderSize;
  const Answer a = AnswerCommand(request.opcode, params, out, commandSize - kCommandHeaderSize);

  PtpResponseBlock header{};
  header.responseCode = a.responseCode;
  header.sessionId = request.sessionId;
  header.transactionId = request.transactionId;
  std::memcpy(header.params, a.params, sizeof header.params);
  std::memcpy(response, &header, sizeof header);
  const size_t n = std::min<size_t>(a.data.size(), capacity - kResponseHeaderSize);
  if (n > 0) {
    std::memcpy(reinterpret_cast<uint8_t*>(response) + kResponseHeaderSize, a.data.data(), n);
  }
  *received = static_cast<uint32_t>(kResponseHeaderSize + n);
  return a.responseCode == 0x2001 ? 0 : a.responseCode;
}

int32_t PTPCLASS_STDCALL OpenTransportSession(const CameraModelEntry*, TransportEventFn, void*, uint32_t* handle) {
  if (TakePoint(Point::kTransport, "OpenSession")) return kTransportError;
  ++camera.openSessions;
  *handle = camera.nextHandle++;
  return 0;
}

int32_t PTPCLASS_STDCALL CloseTransportSession(uint32_t) {
  if (TakePoint(Point::kTransport, "CloseSession")) return kTransportError;
  --camera.openSessions;
  return 0;
}

int32_t PTPCLASS_STDCALL ReadTransportSetting(uint32_t, uint32_t settingId, void* buffer) {
  if (TakePoint(Point::kTransport, "ReadSetting")) return kTransportError;
  if (settingId == 9) std::memcpy(buffer, camera.settingsBlock.data(), camera.settingsBlock.size());
  return 0;
}

int32_t PTPCLASS_STDCALL FunctionMapCount(uint32_t, uint32_t* count) {
  if (TakePoint(Point::kTransport, "GetFunctionMapNum")) return kTransportError;
  *count = camera.functionMapCount;
  return 0;
}

int32_t PTPCLASS_STDCALL ReleaseControl(uint32_t, uintptr_t what, uintptr_t, uintptr_t, uintptr_t size,
                       uintptr_t block) {
  if (TakePoint(Point::kTransport, "ReleaseControlEx")) return kTransportError;
  if (what == 10) std::memset(reinterpret_cast<void*>(block), 1, size);
  return 0;
}

// The camera data describe kLibraryProperty for the model and know no values,
// so its current value comes from the camera. They are not a failure point: a
// refusal there means "not known", an answer rather than a failure.
int32_t PTPCLASS_STDCALL LibraryDescriptor(const char* model, uint32_t code, uint32_t* size, void* buffer,
                          const uint32_t*) {
  if (std::strcmp(model, "WalkCam") != 0 || (code & 0xFFFF) != kLibraryProperty) return 1;
  std::vector<uint8_t> d;
  PutU16(d, kLibraryProperty);
  PutU16(d, 0x0004);
  PutU8(d, 1);
  PutU16(d, 1);
  PutU16(d, 2);
  PutU8(d, 2);
  PutU16(d, 3);
  for (uint16_t v : {1, 2, 3}) PutU16(d, v);
  if (buffer != nullptr) std::memcpy(buffer, d.data(), std::min<size_t>(*size, d.size()));
  *size = static_cast<uint32_t>(d.size());
  return 0;
}

int32_t PTPCLASS_STDCALL NoLibraryValue(const char*, uint32_t, uint32_t*, void*, const uint32_t*) { return 1; }

int32_t PTPCLASS_STDCALL IgnoreEvent(uint32_t, uint32_t, uint32_t, uintptr_t) { return 0; }

// ---- the caller's callbacks, checked for order -------------------------------

struct Recorder {
  int begins = 0;
  int ends = 0;
  int items = 0;
  bool inside = false;
  bool outOfOrder = false;  // an item or supply outside begin..end, or a nested begin

  static Recorder& Of(uintptr_t userData) { return *reinterpret_cast<Recorder*>(userData); }
  static void PTPCLASS_STDCALL OnBegin(uintptr_t u, uint32_t, int32_t*) {
    Recorder& r = Of(u);
    r.outOfOrder |= r.inside;
    r.inside = true;
    ++r.begins;
  }
  static void PTPCLASS_STDCALL OnEnd(uintptr_t u, int32_t*) {
    Recorder& r = Of(u);
    r.outOfOrder |= !r.inside;
    r.inside = false;
    ++r.ends;
  }
  static void PTPCLASS_STDCALL OnItem(uintptr_t u, const void*, uint32_t*, int32_t*) {
    Recorder& r = Of(u);
    r.outOfOrder |= !r.inside;
    ++r.items;
  }
  static void PTPCLASS_STDCALL OnSupply(uintptr_t u, void* buffer, uint32_t* length, int32_t*) {
    Recorder& r = Of(u);
    r.outOfOrder |= !r.inside;
    std::memset(buffer, 0x33, *length);
    ++r.items;
  }
  CallerCallbacks Callbacks() {
    CallerCallbacks cb{};
    cb.userData = reinterpret_cast<uintptr_t>(this);
    cb.onBegin = OnBegin;
    cb.onEnd = OnEnd;
    cb.onItem = OnItem;
    cb.onSupply = OnSupply;
    return cb;
  }
};

// ---- the operations -----------------------------------------------------------

// What an operation body works with.
struct Caller {
  CPTPClassImpl& impl;
  const CameraModelEntry& entry;
  uint32_t& device;
  Recorder& recorder;
  CallerCallbacks callbacks;
};

// What an operation does to the session: it opens it (none is open before),
// closes it, or uses it. A close that finds a chunked read parked first asks
// the camera to end that read, best effort: a close that went through is 0
// whatever that request met.
enum class Setup { kOpens, kCloses, kClosesEndingRead, kUses };
bool Closes(Setup setup) { return setup == Setup::kCloses || setup == Setup::kClosesEndingRead; }

enum class Delivers { kNothing, kItems };

struct Operation {
  const char* name;
  uint32_t capabilityWord;
  Setup setup;
  Delivers delivers;
  std::function<int32_t(Caller&)> body;
};

void PrintTo(const Operation& op, std::ostream* out) { *out << op.name; }

// The chunk sequence of a caller: a call that fails ends the read with the
// last chunk, as a caller gives the camera's sequence back.
int32_t ReadChunksFirstToLast(Caller& r) {
  std::vector<uint8_t> buffer(kTransferLimit);
  uint32_t count = 0;
  int32_t result = r.impl.ReadObjectChunk(r.device, kBigObject, 0, kTransferLimit, kChunkFirst,
                                          &count, buffer.data());
  if (result != kOk) return result;
  result = r.impl.ReadObjectChunk(r.device, kBigObject, kTransferLimit, kTransferLimit,
                                  kChunkMiddle, &count, buffer.data());
  const int32_t last = r.impl.ReadObjectChunk(r.device, kBigObject, 2 * kTransferLimit,
                                              kBigObjectSize - 2 * kTransferLimit, kChunkLast,
                                              &count, buffer.data());
  return result != kOk ? result : last;
}

// A close that finds a chunked read holding the lock ends that read first.
int32_t CloseDuringChunkedRead(Caller& r) {
  std::vector<uint8_t> buffer(kTransferLimit);
  uint32_t count = 0;
  const int32_t result = r.impl.ReadObjectChunk(r.device, kBigObject, 0, kTransferLimit,
                                                kChunkFirst, &count, buffer.data());
  if (result != kOk) return result;
  return r.impl.CloseSession(r.device);
}

int32_t SendInfoThenObject(Caller& r, uint32_t size, uint32_t mode) {
  ObjectInfoRecord info{};
  info.ObjectFormat = 0x3801;
  info.ObjectCompressedSize = size;
  std::strcpy(info.filename, "UP.JPG");
  info.filenameLength = 7;
  uint32_t storage = 0, parent = 0, object = 0;
  const int32_t result =
      r.impl.SendObjectInfo(r.device, 0x10001, 0, &info, &storage, &parent, &object);
  if (result != kOk) return result;
  return r.impl.SendObject(r.device, size, &r.callbacks, mode);
}

int32_t SizeThenSettingsBlock(Caller& r) {
  uint32_t size = 0;
  int32_t result = r.impl.GetSettingsBlock(r.device, nullptr, &size);
  if (result != kOk) return result;
  std::vector<uint8_t> block(size);
  return r.impl.GetSettingsBlock(r.device, block.data(), &size);
}

const uint32_t kPlain = kStopsAtOnce | kSizedSettings;  // no settings block read at open
const uint32_t kReadsSettings = kSizedSettings;         // open reads the function map

const Operation kOperations[] = {
    {"OpenSession", kPlain, Setup::kOpens, Delivers::kNothing,
     [](Caller& r) { return r.impl.OpenSession(&r.entry, IgnoreEvent, 0, &r.device, 0); }},
    {"OpenSessionReadingSettings", kReadsSettings, Setup::kOpens, Delivers::kNothing,
     [](Caller& r) { return r.impl.OpenSession(&r.entry, IgnoreEvent, 0, &r.device, 0); }},
    {"CloseSession", kReadsSettings, Setup::kCloses, Delivers::kNothing,
     [](Caller& r) { return r.impl.CloseSession(r.device); }},
    {"CloseSessionDuringChunkedRead", kPlain, Setup::kClosesEndingRead, Delivers::kNothing,
     CloseDuringChunkedRead},
    {"GetDeviceInfo", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetDeviceInfo(r.device, &r.callbacks); }},
    {"GetStorageIDs", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetStorageIDs(r.device, &r.callbacks); }},
    {"GetStorageInfo", kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       StorageInfoRecord record{};
       return r.impl.GetStorageInfo(r.device, 0x10001, &record);
     }},
    {"GetObjectHandles", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetObjectHandles(r.device, 0x10001, 0, 0, &r.callbacks); }},
    {"GetObjectInfo", kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       ObjectInfoRecord record{};
       return r.impl.GetObjectInfo(r.device, kBigObject, &record);
     }},
    {"GetObjectWhole", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetObject(r.device, kSmallObject, 300, &r.callbacks, 1); }},
    {"GetObjectChunked", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) {
       return r.impl.GetObject(r.device, kBigObject, kBigObjectSize, &r.callbacks, 0);
     }},
    {"SendObjectInfoAndObject", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return SendInfoThenObject(r, 400, 1); }},
    {"SendObjectInfoAndObjectInChunks", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return SendInfoThenObject(r, kBigObjectSize, 0); }},
    {"ReadObjectRange", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) {
       return r.impl.ReadObjectRange(r.device, kBigObject, 0, kBigObjectSize, &r.callbacks);
     }},
    {"ReadObjectChunkFirstToLast", kPlain, Setup::kUses, Delivers::kNothing, ReadChunksFirstToLast},
    {"GetDevicePropDescFromCamera", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) {
       return r.impl.GetDevicePropDesc(r.device, kCameraProperty, &r.callbacks, 0);
     }},
    {"GetDevicePropDescFromCameraData", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) {
       return r.impl.GetDevicePropDesc(r.device, kLibraryProperty, &r.callbacks, 1);
     }},
    {"GetDevicePropValue", kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t value[4] = {};
       uint32_t size = sizeof value;
       return r.impl.GetDevicePropValue(r.device, kCameraProperty, value, &size, 0);
     }},
    {"SetDevicePropValue", kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint16_t value = 9;
       return r.impl.SetDevicePropValue(r.device, kCameraProperty, &value);
     }},
    {"GetSettingsBlock", kPlain, Setup::kUses, Delivers::kNothing, SizeThenSettingsBlock},
    {"VendorCallbackRead9021", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetVendorData9021(r.device, 1, 2, 3, 4, &r.callbacks); }},
    {"VendorBlockRead9A0A", kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t block[64] = {};
       return r.impl.GetVendorData9A0A(r.device, sizeof block, block);
     }},
    {"VendorArrayRead9020", kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetVendorData9020(r.device, &r.callbacks); }},
    {"VendorBlockSend9A09", kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t block[64] = {1, 2, 3};
       return r.impl.SendVendorData9A09(r.device, sizeof block, block);
     }},
    {"WriteObjectChunk", kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t piece[100] = {4, 5, 6};
       return r.impl.WriteObjectChunk(r.device, 0, sizeof piece, kChunkWhole, piece);
     }},
};

// ---- the fixture of one run -------------------------------------------------------

class FaultWalk : public ::testing::TestWithParam<Operation> {
 protected:
  void TearDown() override {
    walk = Walk{};
    platform::testing::ClearFaults();
  }

  std::unique_ptr<CPTPClassImpl> MakeLibrary() {
    auto impl = std::make_unique<CPTPClassImpl>();
    LibraryState& state = impl->state();
    state.sessions = new SessionTable;
    Companions& c = state.companions;
    c.fnOpenSession = OpenTransportSession;
    c.fnCloseSession = CloseTransportSession;
    c.fnSendCommand = SendCommand;
    c.fnReadSetting = ReadTransportSetting;
    c.fnGetFunctionMapNum = FunctionMapCount;
    c.fnReleaseControlEx = ReleaseControl;
    c.fnGetDevicePropDesc = LibraryDescriptor;
    c.fnGetDevicePropValue = NoLibraryValue;
    return impl;
  }

  // The session as open left it: one record that owns its parts, one open
  // transport session.
  static bool SessionWhole(CPTPClassImpl& impl, uint32_t device) {
    SessionRecord record{};
    return impl.state().sessions->count() == 1 &&
           impl.state().sessions->Find(device, &record) == 0 && record.eventContext != nullptr &&
           record.propTypeCache != nullptr && record.lockHandle != nullptr &&
           camera.openSessions == 1;
  }
  static bool SessionGone(CPTPClassImpl& impl) {
    return impl.state().sessions->count() == 0 && camera.openSessions == 0;
  }

  // One run with point failAt failing; false once a run passed every point.
  bool RunWithFault(const Operation& op, int failAt) {
    SCOPED_TRACE(::testing::Message() << op.name << ", point " << failAt);
    camera.Reset(op.capabilityWord);
    // A device path of its own: CTest runs the operations side by side.
    const CameraModelEntry entry = fake::MakeEntry("WalkCam", std::string("usb\\") + op.name);
    char lockName[kLockNameSize] = {};
    BuildLockName(entry, lockName);
    auto impl = MakeLibrary();
    uint32_t device = 0;
    if (op.setup != Setup::kOpens) {
      EXPECT_EQ(impl->OpenSession(&entry, IgnoreEvent, 0, &device, 0), kOk);
      if (device == 0) return false;
    }

    Recorder recorder;
    Caller caller{*impl, entry, device, recorder, recorder.Callbacks()};
    walk = Walk{};
    walk.armed = true;
    walk.failAt = failAt;
    platform::testing::SetFaultHook(PlatformHook);
    const int32_t result = op.body(caller);
    platform::testing::ClearFaults();
    walk.armed = false;

    EXPECT_FALSE(recorder.outOfOrder);
    EXPECT_EQ(recorder.begins, recorder.ends);
    if (!walk.failed) {
      EXPECT_EQ(result, kOk) << "with every point passed";
      if (op.delivers == Delivers::kItems) {
        EXPECT_GT(recorder.items, 0);
      }
      EXPECT_TRUE(Closes(op.setup) ? SessionGone(*impl) : SessionWhole(*impl, device));
      EXPECT_TRUE(platform::testing::NamedLockIsFree(lockName));
      Finish(*impl, device, lockName);
      return false;
    }

    SCOPED_TRACE(::testing::Message() << PointName(walk.failedPoint) << " (" << walk.failedCall
                                      << ") failed");
    kindsFailed.insert(walk.failedPoint);
    if (op.setup == Setup::kClosesEndingRead && result == kOk) {
      EXPECT_TRUE(SessionGone(*impl));
    } else {
      ExpectResultFor(walk.failedPoint, result);
    }
    SessionRecord record{};
    if (walk.failedPoint == Point::kLockRelease &&
        impl->state().sessions->Find(device, &record) >= 0) {
      // A failed release leaves the lock with the session's handle, which
      // gives it back (a close closes that handle instead).
      EXPECT_EQ(platform::ReleaseNamedLock(record.lockHandle), 0);
    }
    EXPECT_TRUE(platform::testing::NamedLockIsFree(lockName));
    if (!platform::testing::NamedLockIsFree(lockName)) return false;  // would wait forever

    if (op.setup == Setup::kOpens && walk.failedPoint != Point::kLockRelease) {
      EXPECT_TRUE(SessionGone(*impl));
    } else if (Closes(op.setup)) {
      EXPECT_TRUE(SessionWhole(*impl, device) || SessionGone(*impl));
    } else {
      EXPECT_TRUE(SessionWhole(*impl, device));
    }
    // Whatever failed, a session that is there still works.
    if (impl->state().sessions->count() == 1) {
      StorageInfoRecord storage{};
      EXPECT_EQ(impl->GetStorageInfo(device, 0x10001, &storage), kOk);
    }
    Finish(*impl, device, lockName);
    return true;
  }

  std::set<Point> kindsFailed;

  static void ExpectResultFor(Point point, int32_t result) {
    switch (point) {
      case Point::kAllocation:
        EXPECT_EQ(result, kNoMemory);
        break;
      case Point::kLockOpen:
      case Point::kLockAcquire:
      case Point::kLockRelease:
        EXPECT_EQ(result, kLockOrData);
        break;
      case Point::kTransport:
        // Passed through, or 2 where the operation stands for the camera.
        EXPECT_TRUE(result == kTransportError || result == kLockOrData) << result;
        break;
    }
  }

  static void Finish(CPTPClassImpl& impl, uint32_t device, const char* lockName) {
    if (impl.state().sessions->count() > 0) {
      EXPECT_EQ(impl.CloseSession(device), kOk);
    }
    EXPECT_TRUE(SessionGone(impl));
    EXPECT_TRUE(platform::testing::NamedLockIsFree(lockName));
  }
};

TEST_P(FaultWalk, EveryFailurePointIsReportedAndCleanedUp) {
  const Operation& op = GetParam();
  int failAt = 0;
  while (RunWithFault(op, failAt) && !HasFatalFailure()) {
    ++failAt;
    ASSERT_LT(failAt, 500) << "the walk does not end";
  }
  // Each kind of point was met, so every hook is wired in.
  std::set<Point> expected = {Point::kLockAcquire, Point::kLockRelease, Point::kTransport};
  if (op.setup != Setup::kCloses) expected.insert(Point::kAllocation);
  if (op.setup == Setup::kOpens) expected.insert(Point::kLockOpen);
  for (Point point : expected) {
    EXPECT_EQ(kindsFailed.count(point), 1u) << "no " << PointName(point) << " was walked";
  }
  RecordProperty("failure_points", failAt);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultWalk, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace ptpclass
