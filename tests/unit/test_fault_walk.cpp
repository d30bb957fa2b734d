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
#include "frame/slot.h"
#include "platform/fault_injection.h"
#include "session/device_lock.h"
#include "session/session_record.h"
#include "ptpcore/format_codes.h"
#include "ptpcore/object_info.h"

namespace ptpclass {
namespace {

using fake::PutString;
using fake::PutU16;
using fake::PutU32;
using fake::PutU64;
using fake::PutU8;

// ---- the walk: one count over every failure point of a run ------------------

enum class Point { kAllocation, kLockOpen, kLockAcquire, kLockRelease, kTransport };

// The switch has no default, so a compiler that warns on unhandled enumerators points at a newly
// added kind. The names go into the failure trace and into the message for a kind that was not
// walked.
const char* PointName(Point point) {
  switch (point) {
    case Point::kAllocation: return "allocation";
    case Point::kLockOpen: return "lock open";
    case Point::kLockAcquire: return "lock acquire";
    case Point::kLockRelease: return "lock release";
    case Point::kTransport: return "transport call";
  }
  // Reached only by a value outside the enumerators, but needed so that each path of the function
  // returns a string.
  return "?";
}

// The library under test makes its calls on the test's thread only.
struct Walk {
  // True only while an operation's body runs. The fakes are also called by the open before it and
  // by the probes and the close after it, and those calls must be neither counted nor failed.
  bool armed = false;
  // The default of -1 matches no point, because seen starts at 0 and only grows. The run without
  // faults relies on this.
  int failAt = -1;  // index of the point that fails
  int seen = 0;     // points passed in this run
  // Tells the two outcomes of a run apart: true when the chosen point was reached and made to
  // fail, false when the operation ended before reaching it, which ends the walk.
  bool failed = false;
  Point failedPoint = Point::kAllocation;
  std::string failedCall;
};
// At file scope because the hook and the transport fakes are plain functions that get no pointer
// to the fixture. Each run assigns a fresh Walk before it arms it.
Walk walk;

// Counts one point and says whether it is the one to fail. The count goes up after the comparison,
// so failAt 2 lets the calls numbered 0 and 1 pass and fails the third. It keeps counting
// afterwards, so a run fails at one point at most and the cleanup that follows meets working
// calls. While unarmed the short circuit skips the increment too.
bool TakePoint(Point point, const char* call) {
  if (!walk.armed || walk.seen++ != walk.failAt) return false;
  walk.failed = true;
  walk.failedPoint = point;
  walk.failedCall = call;
  return true;
}

// Brings the platform layer's own fault sites into the same count as the transport calls, so one
// index covers both in the order in which they happen. A true result marks the site that is to
// fail.
bool PlatformHook(platform::testing::FaultSite site) {
  using platform::testing::FaultSite;
  switch (site) {
    case FaultSite::kAllocation: return TakePoint(Point::kAllocation, "allocation");
    case FaultSite::kLockOpen: return TakePoint(Point::kLockOpen, "OpenNamedLock");
    case FaultSite::kLockAcquire: return TakePoint(Point::kLockAcquire, "AcquireNamedLock");
    case FaultSite::kLockRelease: return TakePoint(Point::kLockRelease, "ReleaseNamedLock");
  }
  // For a value outside the four sites: nothing is counted and nothing fails.
  return false;
}

// ---- the scripted camera and its transport ---------------------------------

constexpr int32_t kTransportError = 0x2002;
constexpr uint32_t kTransferLimit = 512;  // the camera's read and write limits
constexpr uint32_t kBigObject = 0x42;     // read in several chunks
constexpr uint32_t kSmallObject = 0x43;   // read whole
// Chosen against the limit of 512 so that a chunked read takes three pieces: 512, 512 and a short
// last one of 276 bytes. That covers a first, a middle and a last chunk. The small object of 300
// bytes fits in one transfer.
constexpr uint32_t kBigObjectSize = 1300;
constexpr uint16_t kCameraProperty = 0x5001;   // known to the camera only
constexpr uint16_t kLibraryProperty = 0xD00A;  // described by the camera data
constexpr uint32_t kStopsAtOnce = 0x00100000;
constexpr uint32_t kSizedSettings = 0x0600;
// The two top bits of a function-map entry. Reset writes the value into entry 0 of the settings
// block, for the operations whose open reads that block instead of finding kStopsAtOnce in the
// capability word.
constexpr uint32_t kEntryPresentAndStopsAtOnce = 0xC0000000;

// The value is kept as the raw bytes that go over the wire, so its length must fit dataType: four
// bytes for 0x0006 and two for 0x0004. Nothing checks this, and a mismatch would shift the fields
// after it in a descriptor.
struct Property {
  uint16_t dataType;
  std::vector<uint8_t> value;
};

// The whole state of the scripted device, shared by the transport fakes below. Only the fakes
// change it after Reset, and they do so after their failure point, so a call that was made to fail
// leaves the camera as it was.
struct Camera {
  uint32_t functionMapCount = 8;
  std::map<uint16_t, Property> properties;
  std::map<uint32_t, std::vector<uint8_t>> objects;
  std::vector<uint8_t> settingsBlock;
  std::vector<uint8_t> uploaded;
  // Goes up with each open that succeeds and down with each close that succeeds. Comparing it with
  // the library's session table shows a session that only one of the two sides still knows.
  int openSessions = 0;
  // Starts above zero, which matters because the fixture takes a device value of 0 to mean that
  // the open did not deliver a session.
  uint32_t nextHandle = 0x100;

  // Rebuilds the device from nothing, so a property written or bytes uploaded in one run cannot
  // change the next. The capability word differs per operation and decides whether the open has to
  // read the settings block.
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
    // The number 7 in two bytes, low byte first.
    properties[kCameraProperty] = {0x0004, {7, 0}};
    properties[kLibraryProperty] = {0x0004, {2, 0}};
    // A pattern that changes from byte to byte and is cut to eight bits: index 37 gives 259,
    // stored as 3. It repeats after 256 bytes.
    for (uint32_t i = 0; i < kBigObjectSize; ++i) {
      objects[kBigObject].push_back(static_cast<uint8_t>(i * 7));
    }
    objects[kSmallObject].assign(300, 0x5A);
    // The sized settings block: 656 bytes and 4 per function-map entry; entry
    // 0 says the camera stops a chunked read at once.
    settingsBlock.assign(656 + 4 * functionMapCount, 0);
    // The cast sets the width PutAt writes. The count fills bytes 652 and 653, so the entries
    // start at 654. With eight entries the block is 688 bytes long and the entries end at 686,
    // inside it.
    PutAt(settingsBlock, 652, static_cast<uint16_t>(functionMapCount));
    PutAt(settingsBlock, 654, kEntryPresentAndStopsAtOnce);
  }

  template <typename T>
  static void PutAt(std::vector<uint8_t>& bytes, size_t at, T value) {
    // Copies byte by byte because a target such as offset 654 is not aligned for a four-byte
    // value. The caller must make sure that at plus the size of T stays within the vector, since
    // nothing is checked here.
    std::memcpy(bytes.data() + at, &value, sizeof value);
  }
};
// The transport functions reach the device through this one object, so a run must reset it before
// the library makes its first call.
Camera camera;

// What one command gives back, before it is packed into a response block. The default code 0x2001
// is the standard's OK, so a case in AnswerCommand sets the code only to refuse.
struct Answer {
  uint16_t responseCode = 0x2001;
  uint32_t params[5] = {};
  std::vector<uint8_t> data;
};

// The fields follow the order of the PTP DeviceInfo dataset and carry no tags, so a reader finds
// each one by what came before. Each array is led by its element count: when a code is added to
// the loop, the 3 above it must change too.
std::vector<uint8_t> DeviceInfo() {
  std::vector<uint8_t> d;
  PutU16(d, 100);
  PutU32(d, 6);
  PutU16(d, 100);
  PutString(d, "walk");
  PutU16(d, 0);
  PutU32(d, 3);
  // Lists three operations although the camera answers many more. AnswerCommand does not consult
  // this list, so an opcode need not be added here to be answered.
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

// Describes a card of 1 GiB with 512 MiB free. The two sizes are 64-bit fields in the dataset, and
// writing them narrower would shift the free-image count and both strings after them.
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

// The size comes from the stored bytes, so the info agrees with what a read of the object
// delivers. Looking up an unknown handle with the map's index operator adds an empty object and
// reports size 0.
std::vector<uint8_t> ObjectInfo(uint32_t object) {
  ptpcore::ObjectInfo info;
  info.storageId = 0x10001;
  info.format = ptpcore::fmt::kExifJpeg;
  info.compressedSize = static_cast<uint32_t>(camera.objects[object].size());
  info.filename = "DSC0001.JPG";
  info.captureDate = "20240102T030405";
  return ptpcore::WriteObjectInfo(info);
}

// The value goes in twice because the dataset holds the default first and the current value
// second. The 1 before them marks the property as writable and the 0 at the end says that no range
// or list follows. A two-byte value gives 10 bytes in all.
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

// Divides evenly by 2, 3, 4, 6, 8, 12, 16 and 24, so one generic answer serves readers that split
// the data into elements of quite different sizes.
constexpr uint32_t kDefaultReadSize = 48;

// Plays the device's side of one transaction: it looks at the opcode, changes the camera where the
// command writes, and returns the code, parameters and data. It knows nothing of faults or of
// block sizes; SendCommand deals with both around it. The pointer p must give five parameters, and
// out must hold outSize bytes.
Answer AnswerCommand(uint16_t opcode, uint32_t phase, const uint32_t* p, const uint8_t* out,
                     uint32_t outSize) {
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
      // The handle list is led by its count. The parameters that could narrow it down are not
      // looked at, so both objects are listed for any request.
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
      // Echoes the storage and parent from the request and adds a made-up handle for the new
      // object. The handle is not entered in camera.objects, so a later read of 0x44 would find an
      // empty object.
      a.params[0] = p[0];
      a.params[1] = p[1];
      a.params[2] = 0x44;
      break;
    case 0x100D:
    case 0x9019:
      // Both upload commands append what they carry, so an object sent in pieces ends up joined in
      // the order of arrival. Any offset in the parameters is ignored.
      camera.uploaded.insert(camera.uploaded.end(), out, out + outSize);
      break;
    case 0x1014:
    case 0x1015:
    case 0x1016: {
      // Uses find and not the index operator, so an unknown code is refused with 0x200A and does
      // not quietly become a property with an empty value. The code sits in the low 16 bits of the
      // first parameter.
      auto it = camera.properties.find(static_cast<uint16_t>(p[0]));
      if (it == camera.properties.end()) {
        a.responseCode = 0x200A;
        break;
      }
      if (opcode == 0x1014) a.data = Descriptor(it->first, it->second);
      if (opcode == 0x1015) a.data = it->second.value;
      if (opcode == 0x1016) it->second.value.assign(out, out + outSize);
      // The new bytes replace the old ones whole, whatever their length, and stay until the next
      // Reset.
      break;
    }
    case 0x901B: {
      const std::vector<uint8_t>& object = camera.objects[p[0]];
      // Clamps the offset before the length, so the subtraction on the next line cannot wrap below
      // zero. With the big object, offset 1024 and a request for 512 bytes give 276; an offset
      // past the end gives none.
      const uint32_t from = std::min<uint32_t>(p[1], static_cast<uint32_t>(object.size()));
      const uint32_t n = std::min<uint32_t>(p[2], static_cast<uint32_t>(object.size()) - from);
      a.data.assign(object.begin() + from, object.begin() + from + n);
      // Reports the number of bytes really delivered, which is less than the number asked for when
      // the range runs past the end.
      a.params[0] = n;
      break;
    }
    case 0x9021:
      // Announces two entries in the parameter while the data begin with a separate word of 0.
      // Each entry takes 4 + 2 + 1 + 4 + 4 + 13 = 28 bytes, so the whole answer is 60 bytes.
      a.params[0] = 2;
      PutU32(a.data, 0);
      for (uint32_t entry = 1; entry <= 2; ++entry) {
        PutU32(a.data, entry);
        PutU16(a.data, 2);
        PutU8(a.data, 3);
        PutU32(a.data, 4);
        PutU32(a.data, 5);
        // The array is longer than its text, and the language fills the rest with zeros. The whole
        // array is copied, so the text field keeps a fixed width of 13 bytes.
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
      // Delivers exactly as many bytes as the first parameter says, so the answer follows the
      // request and not the default read size.
      a.data.assign(p[0], 0x9A);
      break;
    default:
      // Any other read gets a block that fills whole words and records,
      // with its length in parameter 1.
      if (phase == kPhaseRead) {
        a.data.assign(kDefaultReadSize, 0x11);
        a.params[0] = kDefaultReadSize;
      }
      break;
  }
  return a;
}

// Every block that reached the transport with a byte the library did not
// set: an unused command parameter, or any byte of the response block up to
// the capacity it announced. Stale heap bytes there could reach the caller
// through a transport that reports more than it wrote.
std::vector<std::string> staleBlocks;

// Runs on each command before the response is filled in, because afterwards the zero bytes could
// no longer be told from the answer. It copies the command out with memcpy and notes what it finds
// in staleBlocks without failing on the spot. The test that wants a verdict clears the list first
// and reports it at the end.
void CheckBlocksZeroed(const PtpCommandBlock* command, const PtpResponseBlock* response,
                       uint32_t capacity) {
  PtpCommandBlock request;
  std::memcpy(&request, command, sizeof request);
  uint32_t params[5];
  std::memcpy(params, reinterpret_cast<const uint8_t*>(command) + offsetof(PtpCommandBlock, params),
              sizeof params);
  const std::string op = (::testing::Message() << "opcode 0x" << std::hex << request.opcode).GetString();
  // Starts at the number of parameters the command claims to use: with a paramCount of 2, the
  // slots 2, 3 and 4 must be zero.
  for (uint32_t i = request.paramCount; i < 5; ++i) {
    if (params[i] != 0) staleBlocks.push_back(op + ": unused command parameter " + std::to_string(i));
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(response);
  for (uint32_t at = 0; at < capacity; ++at) {
    if (bytes[at] != 0) {
      // One entry per response block is enough, so the loop stops at the first byte that is not
      // zero. Otherwise a single unset block would add a line for each of its bytes.
      staleBlocks.push_back(op + ": response byte " + std::to_string(at) + " of " +
                            std::to_string(capacity));
      break;
    }
  }
}

// Carries one transaction through the fake camera. The order matters: the blocks are checked while
// still untouched, then the failure point is taken, and only then does the camera act. A call made
// to fail therefore changes neither the camera nor the response block. The command must be at
// least as long as its header, because what lies beyond it is passed on as outgoing data.
int32_t PTPCLASS_STDCALL SendCommand(uint32_t, PtpCommandBlock* command, uint32_t commandSize,
                    PtpResponseBlock* response, uint32_t capacity, uint32_t* received) {
  CheckBlocksZeroed(command, response, capacity);
  if (TakePoint(Point::kTransport, "SendCommand")) return kTransportError;
  PtpCommandBlock request;
  std::memcpy(&request, command, sizeof request);
  uint32_t params[5];
  std::memcpy(params, reinterpret_cast<const uint8_t*>(command) + offsetof(PtpCommandBlock, params),
              sizeof params);
  const auto* out = reinterpret_cast<const uint8_t*>(command) + kCommandHeaderSize;
  const Answer a = AnswerCommand(request.opcode, request.nextPhase, params, out,
                                 commandSize - kCommandHeaderSize);

  // Starts from zeros and takes the session and transaction numbers from the request, so the
  // response can be matched to its command.
  PtpResponseBlock header{};
  header.responseCode = a.responseCode;
  header.sessionId = request.sessionId;
  header.transactionId = request.transactionId;
  std::memcpy(header.params, a.params, sizeof header.params);
  std::memcpy(response, &header, sizeof header);
  // Cuts the answer to the room left behind the header, and the received size counts just the
  // bytes copied. The capacity must cover the header, since the subtraction is unsigned.
  const size_t n = std::min<size_t>(a.data.size(), capacity - kResponseHeaderSize);
  // An answer without data has an empty vector, whose data pointer may be null, and memcpy must
  // not be given a null pointer even for zero bytes.
  if (n > 0) {
    std::memcpy(reinterpret_cast<uint8_t*>(response) + kResponseHeaderSize, a.data.data(), n);
  }
  *received = static_cast<uint32_t>(kResponseHeaderSize + n);
  // A refusal by the camera comes back as the return value as well as in the block, so 0x200A for
  // an unknown property is returned as it is.
  return a.responseCode == 0x2001 ? 0 : a.responseCode;
}

int32_t PTPCLASS_STDCALL OpenTransportSession(const CameraModelEntry*, TransportEventFn, void*, uint32_t* handle) {
  // Taken before anything is counted, so a failed open neither uses up a handle nor leaves the
  // camera with an open session.
  if (TakePoint(Point::kTransport, "OpenSession")) return kTransportError;
  ++camera.openSessions;
  *handle = camera.nextHandle++;
  return 0;
}

int32_t PTPCLASS_STDCALL CloseTransportSession(uint32_t) {
  // A close that fails leaves the session open on the camera's side. The count then shows whether
  // the library forgot a session the camera still has.
  if (TakePoint(Point::kTransport, "CloseSession")) return kTransportError;
  --camera.openSessions;
  return 0;
}

int32_t PTPCLASS_STDCALL ReadTransportSetting(uint32_t, uint32_t settingId, void* buffer) {
  if (TakePoint(Point::kTransport, "ReadSetting")) return kTransportError;
  // Only setting 9 writes anything, and it writes the whole settings block of 688 bytes without
  // being told how large the buffer is. The other settings succeed and leave the buffer as the
  // caller prepared it.
  if (settingId == 9) std::memcpy(buffer, camera.settingsBlock.data(), camera.settingsBlock.size());
  return 0;
}

int32_t PTPCLASS_STDCALL FunctionMapCount(uint32_t, uint32_t* count) {
  if (TakePoint(Point::kTransport, "GetFunctionMapNum")) return kTransportError;
  *count = camera.functionMapCount;
  return 0;
}

// The transport's pass-through functions: a failure point each, nothing more.
template <typename... Args>
int32_t PTPCLASS_STDCALL Forwarded(uint32_t, Args...) {
  // The argument types only shape the signature, so this one body can stand for transport
  // functions with different parameter lists.
  return TakePoint(Point::kTransport, "forwarded function") ? kTransportError : 0;
}

int32_t PTPCLASS_STDCALL CameraList(uint32_t* count, CameraModelEntry*** entries) {
  if (TakePoint(Point::kTransport, "GetCameraModels")) return kTransportError;
  // The caller gets pointers to the entry and to the list, so both are static and stay valid after
  // the return.
  static CameraModelEntry entry = fake::MakeEntry("WalkCam", "usb\\list");
  static CameraModelEntry* list[] = {&entry};
  *count = 1;
  *entries = list;
  return 0;
}

// Takes no failure point, which is why its row in the table expects none.
int32_t PTPCLASS_STDCALL EnumModels(uintptr_t, uintptr_t) { return 0; }

int32_t PTPCLASS_STDCALL ReleaseControl(uint32_t, uintptr_t what, uintptr_t, uintptr_t, uintptr_t size,
                       uintptr_t block) {
  if (TakePoint(Point::kTransport, "ReleaseControlEx")) return kTransportError;
  // Fills the block only for request 10. The table's own call uses request 1 with a null block and
  // size 0, so it must come through without a write.
  if (what == 10) std::memset(reinterpret_cast<void*>(block), 1, size);
  return 0;
}

// The camera data describe kLibraryProperty for the model and know no values,
// so its current value comes from the camera. They are not a failure point: a
// refusal there means "not known", an answer rather than a failure.
int32_t PTPCLASS_STDCALL LibraryDescriptor(const char* model, uint32_t code, uint32_t* size, void* buffer,
                          const uint32_t*) {
  // Compares just the low 16 bits of the code, so a caller may put something else in the upper
  // half. A result of 1 means that the data do not know the property.
  if (std::strcmp(model, "WalkCam") != 0 || (code & 0xFFFF) != kLibraryProperty) return 1;
  // The same layout as Descriptor, but with the default 1 and the current value 2 differing, and
  // with form 2, a list of allowed values led by its count. It comes to 18 bytes.
  std::vector<uint8_t> d;
  PutU16(d, kLibraryProperty);
  PutU16(d, 0x0004);
  PutU8(d, 1);
  PutU16(d, 1);
  PutU16(d, 2);
  PutU8(d, 2);
  PutU16(d, 3);
  for (uint16_t v : {1, 2, 3}) PutU16(d, v);
  // The copy must come before the size is overwritten, since the size holds the buffer's room on
  // entry and the full length on return. A null buffer asks for the length alone, and a short one
  // gets the first part while the size still says 18.
  if (buffer != nullptr) std::memcpy(buffer, d.data(), std::min<size_t>(*size, d.size()));
  *size = static_cast<uint32_t>(d.size());
  return 0;
}

// Knows one attribute of the model; any other value is not known.
constexpr uint16_t kModelAttribute = 0x0007;
int32_t PTPCLASS_STDCALL NoLibraryValue(const char* model, uint32_t code, uint32_t* size,
                                        void* buffer, const uint32_t*) {
  // Compares the whole code, unlike LibraryDescriptor, so a code with anything in its upper half
  // is not known here.
  if (std::strcmp(model, "WalkCam") != 0 || code != kModelAttribute) return 1;
  const uint32_t value = 4;
  if (buffer != nullptr) std::memcpy(buffer, &value, std::min<size_t>(*size, sizeof value));
  *size = sizeof value;
  return 0;
}

int32_t PTPCLASS_STDCALL IgnoreEvent(uint32_t, uint32_t, uint32_t, uintptr_t) { return 0; }

// ---- the caller's callbacks, checked for order -------------------------------

struct Recorder {
  int begins = 0;
  int ends = 0;
  int items = 0;
  // Set by OnBegin and cleared by OnEnd. The other callbacks compare against it to find a delivery
  // outside a pair.
  bool inside = false;
  bool outOfOrder = false;  // an item or supply outside begin..end, or a nested begin

  // Turns the caller's number back into the Recorder whose address Callbacks stored there, so that
  // object must stay alive and in place while the library may call.
  static Recorder& Of(uintptr_t userData) { return *reinterpret_cast<Recorder*>(userData); }
  static void PTPCLASS_STDCALL OnBegin(uintptr_t u, uint32_t, int32_t*) {
    Recorder& r = Of(u);
    // Looks at the old state before setting the new one, so a second begin without an end is
    // caught. The flag is only ever or-ed into, so a later call in the right order cannot hide an
    // earlier fault.
    r.outOfOrder |= r.inside;
    r.inside = true;
    ++r.begins;
  }
  static void PTPCLASS_STDCALL OnEnd(uintptr_t u, int32_t*) {
    Recorder& r = Of(u);
    // Catches an end without a begin, which the totals alone could miss: an end followed by a
    // begin gives one of each.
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
    // Fills the full length asked for and leaves the length unchanged, so the library sees a
    // caller that supplies all the data at once.
    std::memset(buffer, 0x33, *length);
    // Supplies count as items too, so the sending operations can be held to the same rule that
    // something was exchanged.
    ++r.items;
  }
  // The table starts zeroed, so a callback this recorder does not offer is null. It holds this
  // object's address, so it must not be used after the recorder is gone.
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
  // The handle below is a reference to the variable in RunWithFault. A body that opens the session
  // writes it there, and the later checks and the final close use it.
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
enum class Setup { kOpens, kCloses, kClosesEndingRead, kUses, kSessionless };
// Both ways of closing count here. A failed run may then leave the session whole or gone, but
// nothing between the two.
bool Closes(Setup setup) { return setup == Setup::kCloses || setup == Setup::kClosesEndingRead; }
// Says what a run without a failure must end with: no session after a close or for an operation
// that needs none, and a whole session otherwise.
bool LeavesNoSession(Setup setup) { return Closes(setup) || setup == Setup::kSessionless; }

enum class Delivers { kNothing, kItems };

// The kinds of failure point a walk must meet, one bit each; kUsualPoints
// takes them from the setup: lock and transport always, allocation unless
// the operation closes, lock open when it opens.
enum PointKinds : uint8_t {
  // The first values are bits that can be joined. kUsualPoints is a marker that is compared as a
  // whole and not a set of bits to test, so it must be ruled out before single bits are looked at.
  kNoPoints = 0,
  kAllocations = 1,
  kLockOpens = 2,
  kLockCalls = 4,  // acquire and release
  kTransportCalls = 8,
  kUsualPoints = 0xFF,
};
constexpr uint8_t kLockedTransport = kLockCalls | kTransportCalls;
constexpr uint8_t kBufferedTransport = kAllocations | kLockCalls | kTransportCalls;

// One row of the table: what to prepare, what to call, and what the run is held to. The points
// field is last and has a default, so a row whose kinds follow from its setup can leave it out.
struct Operation {
  const char* name;
  std::vector<Slot> slots;  // the slots the body calls
  uint32_t capabilityWord;
  Setup setup;
  Delivers delivers;
  std::function<int32_t(Caller&)> body;
  uint8_t points = kUsualPoints;
};

// GoogleTest finds this function through the type's namespace and uses it to show a parameter.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Operation& op, std::ostream* out) { *out << op.name; }

// The chunk sequence of a caller: a call that fails ends the read with the
// last chunk, as a caller gives the camera's sequence back.
int32_t ReadChunksFirstToLast(Caller& r) {
  // Reads the 1300 bytes as 512 at offset 0, 512 at offset 512 and 276 at offset 1024. The same
  // buffer takes each piece, as the contents are not compared.
  std::vector<uint8_t> buffer(kTransferLimit);
  uint32_t count = 0;
  int32_t result = r.impl.ReadObjectChunk(r.device, kBigObject, 0, kTransferLimit, kChunkFirst,
                                          &count, buffer.data());
  // When the first chunk fails, no sequence has begun, so there is nothing for a last chunk to
  // end.
  if (result != kOk) return result;
  result = r.impl.ReadObjectChunk(r.device, kBigObject, kTransferLimit, kTransferLimit,
                                  kChunkMiddle, &count, buffer.data());
  // Sent even when the middle chunk failed, because the lock stays with the read between chunks
  // and the last chunk is what ends it. The earlier error is the one reported.
  const int32_t last = r.impl.ReadObjectChunk(r.device, kBigObject, 2 * kTransferLimit,
                                              kBigObjectSize - 2 * kTransferLimit, kChunkLast,
                                              &count, buffer.data());
  return result != kOk ? result : last;
}

// A close that finds a chunked read holding the lock ends that read first.
int32_t CloseDuringChunkedRead(Caller& r) {
  // Leaves out the middle and last chunks on purpose, so the close meets the read still parked.
  // When the first chunk fails the close is not tried, and the session stays for the fixture to
  // close.
  std::vector<uint8_t> buffer(kTransferLimit);
  uint32_t count = 0;
  const int32_t result = r.impl.ReadObjectChunk(r.device, kBigObject, 0, kTransferLimit,
                                                kChunkFirst, &count, buffer.data());
  if (result != kOk) return result;
  return r.impl.CloseSession(r.device);
}

// The info comes first because it announces the object whose bytes follow, and both calls are
// given the same size. A failed info ends the operation, so no data are sent for an object that
// was not announced.
int32_t SendInfoThenObject(Caller& r, uint32_t size, uint32_t mode) {
  ObjectInfoRecord info{};
  info.ObjectFormat = 0x3801;
  info.ObjectCompressedSize = size;
  std::strcpy(info.filename, "UP.JPG");
  // Six characters and the terminating zero.
  info.filenameLength = 7;
  uint32_t storage = 0, parent = 0, object = 0;
  const int32_t result =
      r.impl.SendObjectInfo(r.device, 0x10001, 0, &info, &storage, &parent, &object);
  if (result != kOk) return result;
  return r.impl.SendObject(r.device, size, &r.callbacks, mode);
}

// Asks for the length with a null buffer, then allocates that much and asks again. Both calls run
// inside the walk, so each of their failure points is visited.
int32_t SizeThenSettingsBlock(Caller& r) {
  uint32_t size = 0;
  int32_t result = r.impl.GetSettingsBlock(r.device, nullptr, &size);
  if (result != kOk) return result;
  std::vector<uint8_t> block(size);
  return r.impl.GetSettingsBlock(r.device, block.data(), &size);
}

// A caller-built GetStorageIDs, with room for its reply.
int32_t RawCommand(Caller& r) {
  // A plain byte array may start at any address, so the alignment is asked for explicitly before
  // the arrays are passed as block pointers. Both start zeroed, as the response is checked up to
  // its full capacity. The reply needs 8 of the 64 data bytes: a count and one storage ID.
  alignas(8) uint8_t command[kCommandHeaderSize] = {};
  alignas(8) uint8_t response[kResponseHeaderSize + 64] = {};
  PtpCommandBlock header{};
  header.opcode = 0x1004;
  header.nextPhase = kPhaseRead;
  std::memcpy(command, &header, sizeof header);
  uint32_t received = 0;
  return r.impl.SendRawCommand(r.device, reinterpret_cast<PtpCommandBlock*>(command),
                               sizeof command, reinterpret_cast<PtpResponseBlock*>(response),
                               sizeof response, &received);
}

// Two ItemRecords end to end; the second one's tag is looked for.
int32_t FindInRecords(Caller& r) {
  // Each record is a header followed by two data bytes, so the second one starts at the header
  // size plus 2. The search has to step over the first record's data to find it.
  uint8_t records[2 * (kItemHeaderSize + 2)] = {};
  const ItemRecord first{0x10010000, 1, 2}, second{0x10010001, 1, 2};
  std::memcpy(records, &first, sizeof first);
  std::memcpy(records + kItemHeaderSize + 2, &second, sizeof second);
  const void* found = nullptr;
  return r.impl.FindItemRecord(0x10010001, records, sizeof records, 0, &found);
}

// Joins to 0x00100600. With the first bit the camera already says that it stops at once, which
// keeps the open short for the operations that are not about it.
const uint32_t kPlain = kStopsAtOnce | kSizedSettings;  // no settings block read at open
const uint32_t kReadsSettings = kSizedSettings;         // open reads the function map

// Each row becomes one instance of both tests. Its body must return kOk when nothing fails, and
// its name serves as the test name and as part of the device path, so names must be unique and
// made of letters, digits and underscores.
const Operation kOperations[] = {
    {"OpenSession", {Slot::kOpenSession}, kPlain, Setup::kOpens, Delivers::kNothing,
     [](Caller& r) { return r.impl.OpenSession(&r.entry, IgnoreEvent, 0, &r.device, 0); }},
    {"OpenSessionReadingSettings", {Slot::kOpenSession},
     kReadsSettings, Setup::kOpens, Delivers::kNothing,
     [](Caller& r) { return r.impl.OpenSession(&r.entry, IgnoreEvent, 0, &r.device, 0); }},
    {"CloseSession", {Slot::kCloseSession}, kReadsSettings, Setup::kCloses, Delivers::kNothing,
     [](Caller& r) { return r.impl.CloseSession(r.device); }},
    {"CloseSessionDuringChunkedRead", {Slot::kReadObjectChunk, Slot::kCloseSession},
     kPlain, Setup::kClosesEndingRead, Delivers::kNothing,
     CloseDuringChunkedRead},
    {"GetDeviceInfo", {Slot::kGetDeviceInfo}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetDeviceInfo(r.device, &r.callbacks); }},
    {"GetStorageIDs", {Slot::kGetStorageIDs}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetStorageIDs(r.device, &r.callbacks); }},
    {"GetStorageInfo", {Slot::kGetStorageInfo}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       StorageInfoRecord record{};
       return r.impl.GetStorageInfo(r.device, 0x10001, &record);
     }},
    {"GetObjectHandles", {Slot::kGetObjectHandles}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetObjectHandles(r.device, 0x10001, 0, 0, &r.callbacks); }},
    {"GetObjectInfo", {Slot::kGetObjectInfo}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       ObjectInfoRecord record{};
       return r.impl.GetObjectInfo(r.device, kBigObject, &record);
     }},
    {"GetObjectWhole", {Slot::kGetObject}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetObject(r.device, kSmallObject, 300, &r.callbacks, 1); }},
    {"GetObjectChunked", {Slot::kGetObject}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) {
       // Mode 0 with an object above the transfer limit, where the row before it reads 300 bytes
       // with mode 1. Together they cover the chunked and the whole way of reading.
       return r.impl.GetObject(r.device, kBigObject, kBigObjectSize, &r.callbacks, 0);
     }},
    {"SendObjectInfoAndObject", {Slot::kSendObjectInfo, Slot::kSendObject},
     kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return SendInfoThenObject(r, 400, 1); }},
    {"SendObjectInfoAndObjectInChunks", {Slot::kSendObjectInfo, Slot::kSendObject},
     kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return SendInfoThenObject(r, kBigObjectSize, 0); }},
    {"ReadObjectRange", {Slot::kReadObjectRange}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) {
       return r.impl.ReadObjectRange(r.device, kBigObject, 0, kBigObjectSize, &r.callbacks);
     }},
    {"ReadObjectChunkFirstToLast", {Slot::kReadObjectChunk},
     kPlain, Setup::kUses, Delivers::kNothing,
     ReadChunksFirstToLast},
    {"GetDevicePropDescFromCamera", {Slot::kGetDevicePropDesc},
     kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) {
       // LibraryDescriptor refuses this property, so its description has to come from the camera's
       // answer to 0x1014.
       return r.impl.GetDevicePropDesc(r.device, kCameraProperty, &r.callbacks, 0);
     }},
    {"GetDevicePropDescFromCameraData", {Slot::kGetDevicePropDesc},
     kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) {
       return r.impl.GetDevicePropDesc(r.device, kLibraryProperty, &r.callbacks, 1);
     }},
    {"GetDevicePropValue", {Slot::kGetDevicePropValue}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t value[4] = {};
       uint32_t size = sizeof value;
       return r.impl.GetDevicePropValue(r.device, kCameraProperty, value, &size, 0);
     }},
    {"SetDevicePropValue", {Slot::kSetDevicePropValue}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       // Two bytes wide, to match the type 0x0004 under which the camera holds this property.
       const uint16_t value = 9;
       return r.impl.SetDevicePropValue(r.device, kCameraProperty, &value);
     }},
    {"GetSettingsBlock", {Slot::kGetSettingsBlock}, kPlain, Setup::kUses, Delivers::kNothing,
     SizeThenSettingsBlock},
    {"VendorCallbackRead9021", {Slot::kGetVendorData9021}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetVendorData9021(r.device, 1, 2, 3, 4, &r.callbacks); }},
    {"VendorBlockRead9A0A", {Slot::kGetVendorData9A0A}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t block[64] = {};
       return r.impl.GetVendorData9A0A(r.device, sizeof block, block);
     }},
    {"VendorArrayRead9020", {Slot::kGetVendorData9020}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetVendorData9020(r.device, &r.callbacks); }},
    {"VendorBlockSend9A09", {Slot::kSendVendorData9A09}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t block[64] = {1, 2, 3};
       return r.impl.SendVendorData9A09(r.device, sizeof block, block);
     }},
    {"WriteObjectChunk", {Slot::kWriteObjectChunk}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t piece[100] = {4, 5, 6};
       // The piece is sent as a complete sequence of its own, so no later chunk is needed and the
       // lock must be free when the body returns.
       return r.impl.WriteObjectChunk(r.device, 0, sizeof piece, kChunkWhole, piece);
     }},
    {"GetCameraModels", {Slot::kGetCameraModels}, kPlain, Setup::kSessionless, Delivers::kItems,
     [](Caller& r) {
       // Needs no device, but it works under a lock of its own for the enumeration, which is why
       // the row expects lock opens without having a session.
       uint32_t n = 0;
       return r.impl.GetCameraModels(&n, &r.callbacks);
     },
     kLockOpens | kLockCalls | kTransportCalls},
    {"SendRawCommand", {Slot::kSendRawCommand}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return RawCommand(r); },
     kLockedTransport},
    {"GetObjectListStatus", {Slot::kGetObjectListStatus}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.GetObjectListStatus(r.device, 0); },
     kLockedTransport},
    {"RebuildObjectList", {Slot::kRebuildObjectList}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.RebuildObjectList(r.device, 0); },
     kLockedTransport},
    {"GetNumObjects", {Slot::kGetNumObjects}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint32_t n = 0;
       return r.impl.GetNumObjects(r.device, 0x10001, 0, 0, &n);
     },
     kLockedTransport},
    {"GetThumb", {Slot::kGetThumb}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetThumb(r.device, kSmallObject, &r.callbacks); },
     kBufferedTransport},
    {"DeleteObject", {Slot::kDeleteObject}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.DeleteObject(r.device, kSmallObject, 0); },
     kLockedTransport},
    {"InitiateCapture", {Slot::kInitiateCapture}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.InitiateCapture(r.device, 0x10001, 0); },
     kLockedTransport},
    {"FormatStore", {Slot::kFormatStore}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.FormatStore(r.device, 0x10001, 0); },
     kLockedTransport},
    {"SetObjectProtection", {Slot::kSetObjectProtection}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.SetObjectProtection(r.device, kSmallObject, 1); },
     kLockedTransport},
    {"VendorOp9001", {Slot::kVendorOp9001}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint32_t a = 0, b = 0;
       return r.impl.VendorOp9001(r.device, 1, 2, &a, &b);
     },
     kLockedTransport},
    {"VendorOp9002", {Slot::kVendorOp9002}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9002(r.device, 1, 2); },
     kLockedTransport},
    {"VendorOp9003", {Slot::kVendorOp9003}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9003(r.device); },
     kLockedTransport},
    {"VendorOp9008", {Slot::kVendorOp9008}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9008(r.device); },
     kLockedTransport},
    {"VendorOp9009", {Slot::kVendorOp9009}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9009(r.device); },
     kLockedTransport},
    {"VendorOp900A", {Slot::kVendorOp900A}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp900A(r.device); },
     kLockedTransport},
    {"VendorOp900B", {Slot::kVendorOp900B}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp900B(r.device); },
     kLockedTransport},
    {"VendorOp900C", {Slot::kVendorOp900C}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp900C(r.device); },
     kLockedTransport},
    {"VendorOp900D", {Slot::kVendorOp900D}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp900D(r.device, 1); },
     kLockedTransport},
    {"VendorOp9012", {Slot::kVendorOp9012}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint32_t out = 0;
       return r.impl.VendorOp9012(r.device, &out);
     },
     kLockedTransport},
    {"VendorOp9014", {Slot::kVendorOp9014}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9014(r.device); },
     kLockedTransport},
    {"VendorOp9015", {Slot::kVendorOp9015}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9015(r.device); },
     kLockedTransport},
    {"VendorOp9018", {Slot::kVendorOp9018}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9018(r.device); },
     kLockedTransport},
    {"VendorOp901A", {Slot::kVendorOp901A}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp901A(r.device); },
     kLockedTransport},
    {"VendorOp901C", {Slot::kVendorOp901C}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp901C(r.device, 1, 2, 3); },
     kLockedTransport},
    {"VendorOp901E", {Slot::kVendorOp901E}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint32_t out = 0;
       return r.impl.VendorOp901E(r.device, 1, &out);
     },
     kLockedTransport},
    {"VendorOp901F", {Slot::kVendorOp901F}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp901F(r.device, 1); },
     kLockedTransport},
    {"VendorOp9022", {Slot::kVendorOp9022}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9022(r.device); },
     kLockedTransport},
    {"VendorOp9023", {Slot::kVendorOp9023}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9023(r.device); },
     kLockedTransport},
    {"VendorOp9A01", {Slot::kVendorOp9A01}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9A01(r.device); },
     kLockedTransport},
    {"VendorOp9A02", {Slot::kVendorOp9A02}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9A02(r.device); },
     kLockedTransport},
    {"VendorOp9A03", {Slot::kVendorOp9A03}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint32_t out = 0;
       return r.impl.VendorOp9A03(r.device, 1, &out);
     },
     kLockedTransport},
    {"VendorOp9A05", {Slot::kVendorOp9A05}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9A05(r.device, 1, 2, 3); },
     kLockedTransport},
    {"VendorOp9A06", {Slot::kVendorOp9A06}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9A06(r.device, 1); },
     kLockedTransport},
    {"VendorOp9A0D", {Slot::kVendorOp9A0D}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.VendorOp9A0D(r.device, 1); },
     kLockedTransport},
    {"VendorOp9A0E", {Slot::kVendorOp9A0E}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint32_t out = 0;
       return r.impl.VendorOp9A0E(r.device, &out);
     },
     kLockedTransport},
    {"VendorOp9A15", {Slot::kVendorOp9A15}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint32_t out = 0;
       return r.impl.VendorOp9A15(r.device, &out);
     },
     kLockedTransport},
    {"SendVendorString9006", {Slot::kSendVendorString9006},
     kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint32_t out = 0;
       return r.impl.SendVendorString9006(r.device, "walk", &out);
     },
     kBufferedTransport},
    {"GetVendorData900E", {Slot::kGetVendorData900E}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       // The size is fixed by the operation: the call takes the block without a length, so the
       // array must not be made smaller.
       uint8_t block[20] = {};
       return r.impl.GetVendorData900E(r.device, block);
     },
     kBufferedTransport},
    {"GetVendorData900F", {Slot::kGetVendorData900F}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetVendorData900F(r.device, &r.callbacks); },
     kBufferedTransport},
    {"GetVendorData9013", {Slot::kGetVendorData9013}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetVendorData9013(r.device, &r.callbacks); },
     kBufferedTransport},
    {"GetVendorData901D", {Slot::kGetVendorData901D}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetVendorData901D(r.device, &r.callbacks); },
     kBufferedTransport},
    {"GetVendorData9010", {Slot::kGetVendorData9010}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.GetVendorData9010(r.device, 1, &r.callbacks); },
     kBufferedTransport},
    {"SendVendorData9011", {Slot::kSendVendorData9011}, kPlain, Setup::kUses, Delivers::kItems,
     [](Caller& r) { return r.impl.SendVendorData9011(r.device, 1, &r.callbacks); },
     kBufferedTransport},
    {"GetVendorData9A04", {Slot::kGetVendorData9A04}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t block[64] = {};
       return r.impl.GetVendorData9A04(r.device, 1, sizeof block, block);
     },
     kBufferedTransport},
    {"SendVendorData9A07", {Slot::kSendVendorData9A07}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t block[40] = {7};
       return r.impl.SendVendorData9A07(r.device, block);
     },
     kBufferedTransport},
    {"GetVendorData9A08", {Slot::kGetVendorData9A08}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t block[40] = {};
       return r.impl.GetVendorData9A08(r.device, 1, block);
     },
     kBufferedTransport},
    {"GetVendorData9A0C", {Slot::kGetVendorData9A0C}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t block[64] = {};
       return r.impl.GetVendorData9A0C(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"GetVendorData9A10", {Slot::kGetVendorData9A10}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t block[64] = {};
       return r.impl.GetVendorData9A10(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"GetVendorData9A12", {Slot::kGetVendorData9A12}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t block[64] = {};
       return r.impl.GetVendorData9A12(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"GetVendorData9A14", {Slot::kGetVendorData9A14}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t block[64] = {};
       return r.impl.GetVendorData9A14(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"GetVendorData9A16", {Slot::kGetVendorData9A16}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t block[64] = {};
       return r.impl.GetVendorData9A16(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"GetVendorData9A19", {Slot::kGetVendorData9A19}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint8_t block[64] = {};
       return r.impl.GetVendorData9A19(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"SendVendorData9A0B", {Slot::kSendVendorData9A0B}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t block[64] = {1};
       return r.impl.SendVendorData9A0B(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"SendVendorData9A0F", {Slot::kSendVendorData9A0F}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t block[64] = {1};
       return r.impl.SendVendorData9A0F(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"SendVendorData9A11", {Slot::kSendVendorData9A11}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t block[64] = {1};
       return r.impl.SendVendorData9A11(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"SendVendorData9A13", {Slot::kSendVendorData9A13}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t block[64] = {1};
       return r.impl.SendVendorData9A13(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"SendVendorData9A17", {Slot::kSendVendorData9A17}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t block[64] = {1};
       return r.impl.SendVendorData9A17(r.device, sizeof block, block);
     },
     kBufferedTransport},
    {"SendVendorData9A18", {Slot::kSendVendorData9A18}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t block[64] = {1};
       return r.impl.SendVendorData9A18(r.device, 1, 2, 3, sizeof block, block);
     },
     kBufferedTransport},
    {"ReadSetting", {Slot::kReadSetting}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       // Setting 1 leaves the buffer untouched. For setting 9 the fake transport would write 688
       // bytes to the pointer it is given, far more than these 16.
       uint8_t value[16] = {};
       return r.impl.ReadSetting(r.device, 1, value, sizeof value, 1);
     },
     kLockedTransport},
    {"WriteSetting", {Slot::kWriteSetting}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       const uint8_t value[4] = {1};
       return r.impl.WriteSetting(r.device, 1, value, sizeof value);
     },
     kLockedTransport},
    {"ReleaseControlEx", {Slot::kReleaseControlEx}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.ReleaseControlEx(r.device, 1, 0, 0, 0, 0); },
     kLockedTransport},
    {"ReleaseControlGetReleasedData", {Slot::kReleaseControlGetReleasedData},
     kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.ReleaseControlGetReleasedData(r.device, 0, 0, 0); },
     kLockedTransport},
    {"ReleaseControlGetViewFinderData", {Slot::kReleaseControlGetViewFinderData},
     kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.ReleaseControlGetViewFinderData(r.device, 0); },
     kLockedTransport},
    {"GetFunctionMapNum", {Slot::kGetFunctionMapNum}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       uint32_t n = 0;
       return r.impl.GetFunctionMapNum(r.device, &n, 1);
     },
     kLockedTransport},
    {"PutFile", {Slot::kPutFile}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.PutFile(r.device, 0, 0); },
     kLockedTransport},
    {"PutFileEx", {Slot::kPutFileEx}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.PutFileEx(r.device, 0, 0, 0, 0); },
     kLockedTransport},
    {"CreateDir", {Slot::kCreateDir}, kPlain, Setup::kUses, Delivers::kNothing,
     [](Caller& r) { return r.impl.CreateDir(r.device, 0); },
     kLockedTransport},
    {"EnumCamModelName", {Slot::kEnumCamModelName}, kPlain, Setup::kSessionless, Delivers::kNothing,
     [](Caller& r) { return r.impl.EnumCamModelName(1, 0); },
     kNoPoints},
    {"GetModelPropDesc", {Slot::kGetModelPropDesc}, kPlain, Setup::kSessionless, Delivers::kItems,
     [](Caller& r) {
       // Answered by LibraryDescriptor without a session, so no lock or transport call is expected
       // and allocations are the only points to fail.
       return r.impl.GetModelPropDesc("WalkCam", kLibraryProperty, &r.callbacks, nullptr);
     },
     kAllocations},
    {"GetModelPropValue", {Slot::kGetModelPropValue},
     kPlain, Setup::kSessionless, Delivers::kNothing,
     [](Caller& r) {
       // Four bytes are enough for the one attribute NoLibraryValue knows, which is a 32-bit
       // number.
       uint8_t value[4] = {};
       uint32_t size = sizeof value;
       return r.impl.GetModelPropValue("WalkCam", kModelAttribute, value, nullptr, &size);
     },
     kNoPoints},
    {"GetDataTypeSizes", {Slot::kGetDataTypeSizes}, kPlain, Setup::kSessionless, Delivers::kNothing,
     [](Caller& r) {
       // In PTP, 0x4004 is the array form of the 16-bit type 0x0004, so the call has both a prefix
       // and an element size to report.
       uint32_t prefix = 0, element = 0;
       return r.impl.GetDataTypeSizes(0x4004, &prefix, &element);
     },
     kNoPoints},
    {"FindItemRecord", {Slot::kFindItemRecord}, kPlain, Setup::kSessionless, Delivers::kNothing,
     [](Caller& r) { return FindInRecords(r); },
     kNoPoints},
    {"GetFunctionMapEntry", {Slot::kGetFunctionMapEntry},
     kReadsSettings, Setup::kUses, Delivers::kNothing,
     [](Caller& r) {
       // Entry 0 is the one that Reset marks as present. The settings behind it were read by the
       // open, which runs before the walk is armed.
       uint16_t present = 0;
       uint32_t value = 0;
       return r.impl.GetFunctionMapEntry(r.device, 0, &present, &value);
     },
     kNoPoints},
};

// The enumeration lock is machine-wide: only the walk that takes it looks at
// it, and only where this test's lock directory keeps it private (under Wine
// every process of the prefix shares it, the integration tests' included).
bool EnumeratesCameras(const Operation& op) {
#if defined(_WIN32)
  // Keeps the unused parameter from raising a warning in this branch.
  static_cast<void>(op);
  return false;
#else
  return std::find(op.slots.begin(), op.slots.end(), Slot::kGetCameraModels) != op.slots.end();
#endif
}

// ---- the fixture of one run -------------------------------------------------------

class FaultWalk : public ::testing::TestWithParam<Operation> {
 protected:
  // Both the counter and the installed hook outlive a test. RunWithFault clears them itself, but
  // an exception from a body would skip that, and the next test in the process would start with a
  // fault still set.
  void TearDown() override {
    walk = Walk{};
    platform::testing::ClearFaults();
  }

  // Builds a library with an empty session table and the fake transport in place of the real one.
  // Each run gets its own, so nothing the library kept from a failed run can help or disturb the
  // next.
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
    c.fnGetCameraModels = CameraList;
    // The listed types are the parameters after the session handle. They must match the member's
    // function type, or the assignment does not compile.
    c.fnGetObjectListStatus = Forwarded<uintptr_t>;
    c.fnRebuildObjectList = Forwarded<uintptr_t>;
    c.fnWriteSetting = Forwarded<uint32_t, const void*>;
    c.fnReleaseControlGetReleasedData = Forwarded<uintptr_t, uintptr_t, uintptr_t>;
    c.fnReleaseControlGetViewFinderData = Forwarded<uintptr_t>;
    c.fnPutFile = Forwarded<uintptr_t, uintptr_t>;
    c.fnPutFileEx = Forwarded<uintptr_t, uintptr_t, uintptr_t, uintptr_t>;
    c.fnCreateDir = Forwarded<uintptr_t>;
    c.fnEnumCamModelName = EnumModels;
    return impl;
  }

  // The session as open left it: one record that owns its parts, one open
  // transport session.
  static bool SessionWhole(CPTPClassImpl& impl, uint32_t device) {
    // The order of the tests matters: the record's pointers are looked at only after Find has
    // filled it in. A record without one of its parts, or without a transport session behind it,
    // counts as half made and fails.
    SessionRecord record{};
    return impl.state().sessions->count() == 1 &&
           impl.state().sessions->Find(device, &record) == 0 && record.eventContext != nullptr &&
           record.propTypeCache != nullptr && record.lockHandle != nullptr &&
           camera.openSessions == 1;
  }
  static bool SessionGone(CPTPClassImpl& impl) {
    // Both sides must be empty. A record without a transport session fails this, and so does a
    // transport session that no record refers to.
    return impl.state().sessions->count() == 0 && camera.openSessions == 0;
  }

  // One run with point failAt failing; false once a run passed every point.
  bool RunWithFault(const Operation& op, int failAt) {
    SCOPED_TRACE(::testing::Message() << op.name << ", point " << failAt);
    // Done before the library exists, so that even the preparing open meets the fresh camera and
    // the row's capability word.
    camera.Reset(op.capabilityWord);
    // A device path of its own: CTest runs the operations side by side.
    const CameraModelEntry entry = fake::MakeEntry("WalkCam", std::string("usb\\") + op.name);
    // Derived from the entry with the same function the library code provides, so the checks below
    // look at this device's lock from outside the session.
    char lockName[kLockNameSize] = {};
    BuildLockName(entry, lockName);
    auto impl = MakeLibrary();
    uint32_t device = 0;
    // An operation that uses or closes a session gets one here, while the walk is unarmed. The
    // points of this open are therefore not part of its count.
    if (op.setup != Setup::kOpens && op.setup != Setup::kSessionless) {
      EXPECT_EQ(impl->OpenSession(&entry, IgnoreEvent, 0, &device, 0), kOk);
      // Without a session the body has nothing to work on. The expectation above has already
      // recorded the failure, and false stops the walk instead of repeating it for each index.
      if (device == 0) return false;
    }

    Recorder recorder;
    Caller caller{*impl, entry, device, recorder, recorder.Callbacks()};
    // Clears the count and the result of the run before, then arms. This comes after the setup, so
    // point 0 is the first one inside the body.
    walk = Walk{};
    walk.armed = true;
    walk.failAt = failAt;
    platform::testing::SetFaultHook(PlatformHook);
    const int32_t result = op.body(caller);
    // The hook goes away before anything is checked, since the probes and the closing call use the
    // same locks and allocations. The transport fakes do not go through the hook, so they are
    // silenced by disarming.
    platform::testing::ClearFaults();
    walk.armed = false;

    // These hold for a failed run as well: an operation that called onBegin must call onEnd even
    // when it breaks off between them.
    EXPECT_FALSE(recorder.outOfOrder);
    EXPECT_EQ(recorder.begins, recorder.ends);
    // The body ended before reaching the chosen index, so this was a run without a fault, and it
    // is held to full success.
    if (!walk.failed) {
      EXPECT_EQ(result, kOk) << "with every point passed";
      if (op.delivers == Delivers::kItems) {
        EXPECT_GT(recorder.items, 0);
      }
      EXPECT_TRUE(LeavesNoSession(op.setup) ? SessionGone(*impl) : SessionWhole(*impl, device));
      EXPECT_TRUE(platform::testing::NamedLockIsFree(lockName));
      if (EnumeratesCameras(op)) {
        EXPECT_TRUE(platform::testing::NamedLockIsFree(kEnumerationLockName));
      }
      Finish(*impl, device, lockName);
      return false;
    }

    SCOPED_TRACE(::testing::Message() << PointName(walk.failedPoint) << " (" << walk.failedCall
                                      << ") failed");
    // Collected over all runs of one test, for the check at the end that each expected kind was
    // really met.
    kindsFailed.insert(walk.failedPoint);
    // The one case in which a failed point may still give kOk, because ending the parked read is
    // best effort. The close must then have gone through completely.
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
    // False ends the walk here, before the storage query and the final close below, both of which
    // need this lock.
    if (!platform::testing::NamedLockIsFree(lockName)) return false;  // would wait forever
    // A release that was made to fail can leave the enumeration lock held, and without a session
    // there is no record whose handle could give it back. That case is left out.
    if (EnumeratesCameras(op) && walk.failedPoint != Point::kLockRelease) {
      EXPECT_TRUE(platform::testing::NamedLockIsFree(kEnumerationLockName));
    }

    // An open whose lock release fails is kept out of this branch and falls through to the last
    // one: it reports the error, yet the session is expected to stand whole.
    if ((op.setup == Setup::kOpens && walk.failedPoint != Point::kLockRelease) ||
        op.setup == Setup::kSessionless) {
      EXPECT_TRUE(SessionGone(*impl));
    } else if (Closes(op.setup)) {
      // A close may fail before it changed anything or after it finished. What it must not leave
      // is a record without its transport session, or the other way round.
      EXPECT_TRUE(SessionWhole(*impl, device) || SessionGone(*impl));
    } else {
      EXPECT_TRUE(SessionWhole(*impl, device));
    }
    // Whatever failed, a session that is there still works.
    if (impl->state().sessions->count() == 1) {
      // A real call with lock, command and answer, made with the faults switched off. It shows
      // that the failure left no lasting damage in the record, which the pointer checks alone
      // would not reveal.
      StorageInfoRecord storage{};
      EXPECT_EQ(impl->GetStorageInfo(device, 0x10001, &storage), kOk);
    }
    Finish(*impl, device, lockName);
    // The chosen point existed, so there may be one after it and the caller tries the next index.
    return true;
  }

  std::set<Point> kindsFailed;

  // Ties the kind of the failed point to the code the caller gets: allocations give kNoMemory and
  // the three lock calls share kLockOrData. For the transport two codes are accepted, so the
  // message prints the one that came.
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

  // Closes what is left, with no faults set, and checks that nothing remains. It runs after
  // successful and failed runs alike, so a session that cannot be closed after a failure is found
  // in the run that caused it.
  static void Finish(CPTPClassImpl& impl, uint32_t device, const char* lockName) {
    if (impl.state().sessions->count() > 0) {
      EXPECT_EQ(impl.CloseSession(device), kOk);
    }
    EXPECT_TRUE(SessionGone(impl));
    EXPECT_TRUE(platform::testing::NamedLockIsFree(lockName));
  }
};

// Runs the operation again and again, failing one point later each time. With three points, runs
// 0, 1 and 2 return true and run 3 returns false, so failAt ends as the number of points, which is
// recorded as a property.
TEST_P(FaultWalk, EveryFailurePointIsReportedAndCleanedUp) {
  const Operation& op = GetParam();
  int failAt = 0;
  while (RunWithFault(op, failAt) && !HasFatalFailure()) {
    ++failAt;
    // A bound for an operation that keeps reaching new points, for example one that retries
    // without limit. It must stay above the number of points of the longest row.
    ASSERT_LT(failAt, 500) << "the walk does not end";
  }
  // Each kind of point was met, so every hook is wired in.
  std::set<Point> expected;
  if (op.points == kUsualPoints) {
    expected = {Point::kLockAcquire, Point::kLockRelease, Point::kTransport};
    // A plain close is expected to allocate nothing. One that ends a parked read does count,
    // because its body reads a chunk first.
    if (op.setup != Setup::kCloses) expected.insert(Point::kAllocation);
    if (op.setup == Setup::kOpens) expected.insert(Point::kLockOpen);
  } else {
    if ((op.points & kAllocations) != 0) expected.insert(Point::kAllocation);
    if ((op.points & kLockOpens) != 0) expected.insert(Point::kLockOpen);
    if ((op.points & kLockCalls) != 0) {
      expected.insert(Point::kLockAcquire);
      expected.insert(Point::kLockRelease);
    }
    if ((op.points & kTransportCalls) != 0) expected.insert(Point::kTransport);
  }
  for (Point point : expected) {
    // Only missing kinds are reported. A kind that was met without being expected passes here, as
    // each run has already judged its result.
    EXPECT_EQ(kindsFailed.count(point), 1u) << "no " << PointName(point) << " was walked";
  }
  RecordProperty("failure_points", failAt);
}

// The same table run once through, without faults: every block of every
// transaction reaches the transport zeroed, also a block used again for the
// next chunk of a transfer.
TEST_P(FaultWalk, EveryBlockReachesTheTransportZeroed) {
  const Operation& op = GetParam();
  // The walk of failures fills this list too, so what it left must be dropped first.
  staleBlocks.clear();
  // The index -1 matches no point, so this is one clean run and must return false. The block check
  // does not depend on the walk being armed, so the commands of the preparing open and the final
  // close are covered as well.
  EXPECT_FALSE(RunWithFault(op, -1));
  for (const std::string& stale : staleBlocks) ADD_FAILURE() << stale;
}

// A slot added to the interface is walked too.
TEST(FaultWalkCoverage, EveryPublicSlotIsWalked) {
  std::set<int> walked;
  for (const Operation& op : kOperations) {
    // Takes the slots from what each row declares and does not watch the calls, so a row's list
    // must be kept in step with its body.
    for (Slot slot : op.slots) walked.insert(static_cast<int>(slot));
  }
  // Public slots are numbered from 0 without a gap up to the count, so a new one raises the count
  // and fails here until a row names it.
  for (int slot = 0; slot < kPublicSlotCount; ++slot) {
    EXPECT_EQ(walked.count(slot), 1u) << "slot " << slot << " is not walked";
  }
  RecordProperty("slots_walked", static_cast<int>(walked.size()));
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultWalk, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& param) {
                           // Gives each instance the row's name in place of an index, so a failing
                           // operation can be seen and selected by name.
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace ptpclass
