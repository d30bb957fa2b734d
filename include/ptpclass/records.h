// Records that cross the library's interface as memory blocks. Every one keeps
// its exact packed byte layout on every host; the static_asserts pin it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ptpclass {

// Result codes shared by every operation. Any other value is a transport
// result or a code stored by a caller's callback, passed through unchanged.
enum Result : int32_t {
  kOk = 0,
  kLockOrData = 2,        // lock not taken/released, id not advanced, short data, bad string
  kNoMemory = 3,          // memory exhausted, or no session table
  kNotLoaded = 7,         // needed transport or camera-data function not loaded
  kLoadFailed = 10,       // Initialize could not load/resolve; camera data refused a descriptor
  kBadArgument = 96,      // missing/bad argument, unknown handle, bad type, over-long string
  kEmptyLockHandle = 97,  // release of an empty lock handle (internal)
  kBufferTooSmall = 100,  // caller's value buffer smaller than the value
};

// Data phase of a transaction.
enum NextPhase : uint32_t {
  kPhaseRead = 3,   // the camera sends data
  kPhaseWrite = 4,  // the library sends the data behind the command header
  kPhaseNone = 5,
};

// Position of one transfer within a chunked object transfer.
enum ChunkSequence : uint32_t {
  kChunkWhole = 0,
  kChunkFirst = 1,
  kChunkMiddle = 2,
  kChunkLast = 3,
};

#pragma pack(push, 1)

struct PtpCommandBlock {
  uint16_t opcode;
  uint32_t sessionId;
  uint32_t transactionId;
  uint32_t params[5];
  uint32_t paramCount;
  uint32_t nextPhase;
  // outgoing data follows for kPhaseWrite
};
inline constexpr uint32_t kCommandHeaderSize = 38;
static_assert(sizeof(PtpCommandBlock) == kCommandHeaderSize);
static_assert(offsetof(PtpCommandBlock, sessionId) == 2);
static_assert(offsetof(PtpCommandBlock, transactionId) == 6);
static_assert(offsetof(PtpCommandBlock, params) == 10);
static_assert(offsetof(PtpCommandBlock, paramCount) == 30);
static_assert(offsetof(PtpCommandBlock, nextPhase) == 34);

struct PtpResponseBlock {
  uint16_t responseCode;
  uint32_t sessionId;
  uint32_t transactionId;
  uint32_t params[5];
  // incoming data follows for kPhaseRead
};
inline constexpr uint32_t kResponseHeaderSize = 30;
static_assert(sizeof(PtpResponseBlock) == kResponseHeaderSize);
static_assert(offsetof(PtpResponseBlock, sessionId) == 2);
static_assert(offsetof(PtpResponseBlock, transactionId) == 6);
static_assert(offsetof(PtpResponseBlock, params) == 10);

// One attached camera as the transport lists it.
struct CameraModelEntry {
  char name[64];             // NUL-terminated, narrow code page
  uint32_t pathForm;         // kPathInline, kPathPointer, anything else: no path
  uint32_t modelType;        // 1: property 0xD030 is not read at open
  uint8_t devicePath[256];   // UTF-16LE path (128 units), or a native pointer to one
};
inline constexpr uint32_t kPathInline = 3;
inline constexpr uint32_t kPathPointer = 4;
static_assert(sizeof(CameraModelEntry) == 328);
static_assert(offsetof(CameraModelEntry, pathForm) == 64);
static_assert(offsetof(CameraModelEntry, modelType) == 68);
static_assert(offsetof(CameraModelEntry, devicePath) == 72);

// Header of one delivered dataset field; count * elementSize value bytes follow.
struct ItemRecord {
  uint32_t tag;          // operation code << 16 | field index
  uint32_t count;
  uint32_t elementSize;  // 260 for a string
};
inline constexpr uint32_t kItemHeaderSize = 12;
static_assert(sizeof(ItemRecord) == kItemHeaderSize);
static_assert(offsetof(ItemRecord, count) == 4);
static_assert(offsetof(ItemRecord, elementSize) == 8);

inline constexpr uint32_t kNarrowFieldSize = 260;  // narrow strings, terminator included

struct StorageInfoRecord {
  uint16_t StorageType;
  uint16_t FilesystemType;
  uint16_t AccessCapability;
  uint64_t MaxCapacity;
  uint64_t FreeSpaceInBytes;
  uint32_t FreeSpaceInImages;
  uint8_t descriptionLength;  // bytes including the terminator; 0 for an empty string
  char description[kNarrowFieldSize];
  uint8_t volumeLabelLength;
  char volumeLabel[kNarrowFieldSize];
};
static_assert(sizeof(StorageInfoRecord) == 548);
static_assert(offsetof(StorageInfoRecord, FilesystemType) == 2);
static_assert(offsetof(StorageInfoRecord, AccessCapability) == 4);
static_assert(offsetof(StorageInfoRecord, MaxCapacity) == 6);
static_assert(offsetof(StorageInfoRecord, FreeSpaceInBytes) == 14);
static_assert(offsetof(StorageInfoRecord, FreeSpaceInImages) == 22);
static_assert(offsetof(StorageInfoRecord, descriptionLength) == 26);
static_assert(offsetof(StorageInfoRecord, description) == 27);
static_assert(offsetof(StorageInfoRecord, volumeLabelLength) == 287);
static_assert(offsetof(StorageInfoRecord, volumeLabel) == 288);

// The first 52 bytes mirror the PTP ObjectInfo dataset exactly.
struct ObjectInfoRecord {
  uint32_t StorageID;
  uint16_t ObjectFormat;
  uint16_t ProtectionStatus;
  uint32_t ObjectCompressedSize;
  uint16_t ThumbFormat;
  uint32_t ThumbCompressedSize;
  uint32_t ThumbPixWidth;
  uint32_t ThumbPixHeight;
  uint32_t ImagePixWidth;
  uint32_t ImagePixHeight;
  uint32_t ImageBitDepth;
  uint32_t ParentObject;
  uint16_t AssociationType;
  uint32_t AssociationDesc;
  uint32_t SequenceNumber;
  uint8_t filenameLength;
  char filename[kNarrowFieldSize];
  int32_t captureTime;       // seconds since 1970 UTC; 0 empty, -1 unreadable
  int32_t modificationTime;
  uint8_t keywordsLength;
  char keywords[kNarrowFieldSize];
};
static_assert(sizeof(ObjectInfoRecord) == 582);
static_assert(offsetof(ObjectInfoRecord, ObjectFormat) == 4);
static_assert(offsetof(ObjectInfoRecord, ProtectionStatus) == 6);
static_assert(offsetof(ObjectInfoRecord, ObjectCompressedSize) == 8);
static_assert(offsetof(ObjectInfoRecord, ThumbFormat) == 12);
static_assert(offsetof(ObjectInfoRecord, ThumbCompressedSize) == 14);
static_assert(offsetof(ObjectInfoRecord, ThumbPixWidth) == 18);
static_assert(offsetof(ObjectInfoRecord, ThumbPixHeight) == 22);
static_assert(offsetof(ObjectInfoRecord, ImagePixWidth) == 26);
static_assert(offsetof(ObjectInfoRecord, ImagePixHeight) == 30);
static_assert(offsetof(ObjectInfoRecord, ImageBitDepth) == 34);
static_assert(offsetof(ObjectInfoRecord, ParentObject) == 38);
static_assert(offsetof(ObjectInfoRecord, AssociationType) == 42);
static_assert(offsetof(ObjectInfoRecord, AssociationDesc) == 44);
static_assert(offsetof(ObjectInfoRecord, SequenceNumber) == 48);
static_assert(offsetof(ObjectInfoRecord, filenameLength) == 52);
static_assert(offsetof(ObjectInfoRecord, filename) == 53);
static_assert(offsetof(ObjectInfoRecord, captureTime) == 313);
static_assert(offsetof(ObjectInfoRecord, modificationTime) == 317);
static_assert(offsetof(ObjectInfoRecord, keywordsLength) == 321);
static_assert(offsetof(ObjectInfoRecord, keywords) == 322);

// One 0x9021 entry as handed to the caller.
struct VendorEntryRecord {
  uint32_t value1;
  uint16_t value2;
  uint8_t value3;
  uint8_t zero[3];
  uint32_t value4;
  uint32_t value5;
  uint8_t textLength;  // characters + 1, or 0 for an empty text
  char text[kNarrowFieldSize];
};
static_assert(sizeof(VendorEntryRecord) == 279);
static_assert(offsetof(VendorEntryRecord, value2) == 4);
static_assert(offsetof(VendorEntryRecord, value3) == 6);
static_assert(offsetof(VendorEntryRecord, value4) == 10);
static_assert(offsetof(VendorEntryRecord, value5) == 14);
static_assert(offsetof(VendorEntryRecord, textLength) == 18);
static_assert(offsetof(VendorEntryRecord, text) == 19);

#pragma pack(pop)

// Callbacks answer through their err word: on entry the operation's current
// result, 0 to go on, anything else stops the operation with that code.
using OnBegin = void (*)(uintptr_t userData, uint32_t kind, int32_t* err);
using OnEnd = void (*)(uintptr_t userData, int32_t* err);
using OnSupply = void (*)(uintptr_t userData, void* buffer, uint32_t* length, int32_t* err);
using OnItem = void (*)(uintptr_t userData, const void* item, uint32_t* size, int32_t* err);
using OnProgress = void (*)(uintptr_t userData, uint32_t percent, int32_t* err);

inline constexpr uint32_t kBeginSupply = 1;  // data will be pulled through onSupply
inline constexpr uint32_t kBeginItems = 3;   // data will be handed over through onItem

// Supplied by the caller for one operation; native alignment, fields in order.
struct CallerCallbacks {
  uintptr_t userData;
  uint16_t reserved0;
  uint16_t progressMode;  // 3: after every chunk and at the end; 2: at the end only
  OnBegin onBegin;
  OnEnd onEnd;
  OnSupply onSupply;
  OnItem onItem;
  void* reserved1[2];
  OnProgress onProgress;
};
static_assert(offsetof(CallerCallbacks, reserved0) == sizeof(uintptr_t));
static_assert(offsetof(CallerCallbacks, progressMode) == sizeof(uintptr_t) + 2);
static_assert(offsetof(CallerCallbacks, onBegin) == 2 * sizeof(void*) ||
              offsetof(CallerCallbacks, onBegin) == sizeof(uintptr_t) + 4);

using EventCallback = int32_t (*)(uint32_t flags, uint32_t value1, uint32_t value2,
                                  uintptr_t userData);

}  // namespace ptpclass
