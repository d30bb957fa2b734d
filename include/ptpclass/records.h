// Records that cross the library's interface as memory blocks. Every one keeps
// its exact packed byte layout on every host; the static_asserts pin it.
#pragma once

/**
 * @file records.h
 * @brief Result codes, the records and callback types of the CPTPClass interface.
 *
 * Packed records keep one byte layout on every host (little-endian, no padding); data handed to a
 * callback need not be aligned for them, so copy a record out with memcpy before reading fields.
 */

#include <cstddef>
#include <cstdint>

#include "ptpclass/abi.h"

namespace ptpclass {

/**
 * Result codes shared by every operation. Any other value is a transport result (the built-in
 * transport: the camera's PTP response code 0x2002-0x2FFF, or its own codes from 0x10001) or a
 * code stored by a caller's callback, passed through unchanged.
 */
enum Result : int32_t {
  /// Success.
  kOk = 0,
  /// A camera or enumeration lock not taken or not released, the transaction id not advanced, too
  /// little data from the camera, or a received string that failed to convert.
  kLockOrData = 2,
  /// Memory exhausted, or no session table.
  kNoMemory = 3,
  /// The transport or camera-data function that the operation needs is not loaded.
  kNotLoaded = 7,
  /// A companion library failed to load; the camera-data library refused a descriptor.
  kLoadFailed = 10,
  /// A missing or bad argument, device handle 0 or one that no session holds, an unknown data
  /// type, a string too long for a PTP string.
  kBadArgument = 96,
  /// Release of an empty lock handle (internal; never returned by an operation).
  kEmptyLockHandle = 97,
  /// The caller's value buffer is smaller than the value; the size argument keeps its value.
  kBufferTooSmall = 100,
};

/// Data phase of a transaction (PtpCommandBlock::nextPhase).
enum NextPhase : uint32_t {
  /// The camera sends data, stored behind the response header.
  kPhaseRead = 3,
  /// The data behind the command header go to the camera.
  kPhaseWrite = 4,
  /// No data phase.
  kPhaseNone = 5,
};

/// Position of one transfer within a chunked object transfer.
enum ChunkSequence : uint32_t {
  /// The only chunk: the whole transfer.
  kChunkWhole = 0,
  /// The first of several chunks.
  kChunkFirst = 1,
  /// A chunk between the first and the last.
  kChunkMiddle = 2,
  /// The last chunk.
  kChunkLast = 3,
};

#pragma pack(push, 1)

/**
 * Header of a PTP request as handed to the transport; for kPhaseWrite the outgoing data follow it
 * directly. Built by the caller for SendRawCommand.
 */
struct PtpCommandBlock {
  /// PTP operation code.
  uint16_t opcode;
  /// Session id; the library stamps it, SendRawCommand leaves it to the caller.
  uint32_t sessionId;
  /// Transaction id; stamped like the session id.
  uint32_t transactionId;
  /// Operation parameters, parameter 1 first; unused ones 0.
  uint32_t params[5];
  /// Parameters in use, 0 to 5.
  uint32_t paramCount;
  /// A NextPhase value.
  uint32_t nextPhase;
};
/// Bytes of the PtpCommandBlock header.
inline constexpr uint32_t kCommandHeaderSize = 38;
static_assert(sizeof(PtpCommandBlock) == kCommandHeaderSize);
static_assert(offsetof(PtpCommandBlock, sessionId) == 2);
static_assert(offsetof(PtpCommandBlock, transactionId) == 6);
static_assert(offsetof(PtpCommandBlock, params) == 10);
static_assert(offsetof(PtpCommandBlock, paramCount) == 30);
static_assert(offsetof(PtpCommandBlock, nextPhase) == 34);

/// Header of a PTP response as the transport fills it; for kPhaseRead the incoming data follow.
struct PtpResponseBlock {
  /// PTP response code (0x2001 OK).
  uint16_t responseCode;
  /// Session id as the transport filled it.
  uint32_t sessionId;
  /// Transaction id as the transport filled it.
  uint32_t transactionId;
  /// Response parameters, parameter 1 first.
  uint32_t params[5];
};
/// Bytes of the PtpResponseBlock header.
inline constexpr uint32_t kResponseHeaderSize = 30;
static_assert(sizeof(PtpResponseBlock) == kResponseHeaderSize);
static_assert(offsetof(PtpResponseBlock, sessionId) == 2);
static_assert(offsetof(PtpResponseBlock, transactionId) == 6);
static_assert(offsetof(PtpResponseBlock, params) == 10);

/**
 * One attached camera as GetCameraModels lists it; passed back unchanged to OpenSession. Cameras
 * with the same name and device path share one lock in every process.
 */
struct CameraModelEntry {
  /// The camera's name, NUL-terminated UTF-8.
  char name[64];
  /// kPathInline, kPathPointer; any other value: the entry has no path.
  uint32_t pathForm;
  /// 1: the camera's capability word (property 0xD030) is not read at open.
  uint32_t modelType;
  /// The device path as NUL-terminated UTF-16LE (up to 128 units), or a native pointer to one.
  uint8_t devicePath[256];
};
/// CameraModelEntry::pathForm: devicePath holds the path itself.
inline constexpr uint32_t kPathInline = 3;
/// CameraModelEntry::pathForm: the first bytes of devicePath hold a pointer to the path.
inline constexpr uint32_t kPathPointer = 4;
static_assert(sizeof(CameraModelEntry) == 328);
static_assert(offsetof(CameraModelEntry, pathForm) == 64);
static_assert(offsetof(CameraModelEntry, modelType) == 68);
static_assert(offsetof(CameraModelEntry, devicePath) == 72);

/**
 * Header of one field handed to @c onItem; @c count x @c elementSize value bytes follow, and the
 * size handed over is 12 + count x elementSize. Values are little-endian as received; a string is
 * one 260-byte NUL-terminated, zero-padded field.
 */
struct ItemRecord {
  /// Which field: the PTP operation code in the high 16 bits, the field index in the low
  /// (0x10010000 + n DeviceInfo, 0x10040000 storage IDs, 0x10070000 object handles, 0x1014xxxx
  /// property descriptors, 0x00010000 camera list, vendor codes for vendor records).
  uint32_t tag;
  /// Number of values: the array's length, 1 for a scalar or a string.
  uint32_t count;
  /// Bytes of one value; 260 for a string.
  uint32_t elementSize;
};
/// Bytes of the ItemRecord header.
inline constexpr uint32_t kItemHeaderSize = 12;
static_assert(sizeof(ItemRecord) == kItemHeaderSize);
static_assert(offsetof(ItemRecord, count) == 4);
static_assert(offsetof(ItemRecord, elementSize) == 8);

/// Bytes of a string field in records and items, terminator included.
inline constexpr uint32_t kNarrowFieldSize = 260;

/// One storage's StorageInfo dataset, filled by GetStorageInfo.
struct StorageInfoRecord {
  /// PTP storage type (1 fixed ROM, 2 removable ROM, 3 fixed RAM, 4 removable RAM).
  uint16_t StorageType;
  /// PTP filesystem type (2 generic hierarchical, 3 DCF).
  uint16_t FilesystemType;
  /// 0 read-write, 1 read-only, 2 read-only with deletion.
  uint16_t AccessCapability;
  /// Capacity in bytes.
  uint64_t MaxCapacity;
  /// Free bytes.
  uint64_t FreeSpaceInBytes;
  /// Images that still fit, as the camera estimates (0xFFFFFFFF: not known).
  uint32_t FreeSpaceInImages;
  /// Bytes of @c description including the terminator; 0 for an empty string.
  uint8_t descriptionLength;
  /// StorageDescription, NUL-terminated UTF-8, zero-padded.
  char description[kNarrowFieldSize];
  /// Bytes of @c volumeLabel including the terminator; 0 for an empty string.
  uint8_t volumeLabelLength;
  /// VolumeLabel, NUL-terminated UTF-8, zero-padded.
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

/**
 * One object's ObjectInfo, filled by GetObjectInfo and sent by SendObjectInfo. The first 52 bytes
 * mirror the PTP ObjectInfo dataset exactly.
 */
struct ObjectInfoRecord {
  /// The storage holding the object.
  uint32_t StorageID;
  /// PTP object format (0x3001 folder, 0x3801 EXIF/JPEG, 0x3000 undefined, ...).
  uint16_t ObjectFormat;
  /// 0 none, 1 read-only.
  uint16_t ProtectionStatus;
  /// Size in bytes; 0xFFFFFFFF for an object of 4 GiB or more.
  uint32_t ObjectCompressedSize;
  /// Thumbnail format (0 none).
  uint16_t ThumbFormat;
  /// Thumbnail size in bytes.
  uint32_t ThumbCompressedSize;
  /// Thumbnail width in pixels.
  uint32_t ThumbPixWidth;
  /// Thumbnail height in pixels.
  uint32_t ThumbPixHeight;
  /// Image width in pixels (0 when not an image).
  uint32_t ImagePixWidth;
  /// Image height in pixels.
  uint32_t ImagePixHeight;
  /// Bits per pixel.
  uint32_t ImageBitDepth;
  /// Handle of the folder holding the object; 0 in the storage's root.
  uint32_t ParentObject;
  /// Association (folder) type; 1 generic folder.
  uint16_t AssociationType;
  /// Association description.
  uint32_t AssociationDesc;
  /// Position in a sequence of captures.
  uint32_t SequenceNumber;
  /// Bytes of @c filename including the terminator, 0 when empty; ignored when sending.
  uint8_t filenameLength;
  /// The object's file name, NUL-terminated UTF-8. Camera text: never use it as a path unchecked.
  char filename[kNarrowFieldSize];
  /// CaptureDate in seconds since 1970 UTC; 0 when empty, -1 when unreadable (cannot be sent).
  int32_t captureTime;
  /// ModificationDate, like @c captureTime.
  int32_t modificationTime;
  /// Bytes of @c keywords including the terminator, 0 when empty; ignored when sending.
  uint8_t keywordsLength;
  /// Keywords, NUL-terminated UTF-8.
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

/// One entry of vendor operation 0x9021, behind its ItemRecord (GetVendorData9021).
struct VendorEntryRecord {
  /// First value, as the camera sent it.
  uint32_t value1;
  /// Second value.
  uint16_t value2;
  /// Third value.
  uint8_t value3;
  /// Always zero.
  uint8_t zero[3];
  /// Fourth value.
  uint32_t value4;
  /// Fifth value.
  uint32_t value5;
  /// Characters of @c text plus 1, or 0 for an empty text.
  uint8_t textLength;
  /// The entry's text (at most 13 characters), NUL-terminated, zero-padded.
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
/// Called once before any delivery; @p kind is kBeginItems or kBeginSupply.
using OnBegin = void(PTPCLASS_STDCALL*)(uintptr_t userData, uint32_t kind, int32_t* err);
/// Called once at the end of every operation whose @c onBegin went on.
using OnEnd = void(PTPCLASS_STDCALL*)(uintptr_t userData, int32_t* err);
/// Fill up to @c *length bytes at @p buffer and store the number written in @c *length.
using OnSupply = void(PTPCLASS_STDCALL*)(uintptr_t userData, void* buffer, uint32_t* length,
                                         int32_t* err);
/// Takes @c *size bytes at @p item: an ItemRecord or raw data, as the operation says; valid only
/// during the call, and not necessarily aligned.
using OnItem = void(PTPCLASS_STDCALL*)(uintptr_t userData, const void* item, uint32_t* size,
                                       int32_t* err);
/// Reports a chunked transfer's progress, 0 to 100.
using OnProgress = void(PTPCLASS_STDCALL*)(uintptr_t userData, uint32_t percent, int32_t* err);

/// @c onBegin kind: data will be pulled through @c onSupply.
inline constexpr uint32_t kBeginSupply = 1;
/// @c onBegin kind: data will be handed over through @c onItem.
inline constexpr uint32_t kBeginItems = 3;

/**
 * The caller's callbacks for one operation (native alignment, fields in order). Zero the record,
 * then set what the operation needs: @c onBegin, @c onEnd and @c onItem for reads, @c onBegin,
 * @c onEnd and @c onSupply for sends; @c onProgress is optional. The library only reads it.
 */
struct CallerCallbacks {
  /// Passed unchanged as every callback's first argument (typically a pointer to the caller's state).
  uintptr_t userData;
  /// Not read.
  uint16_t reserved0;
  /// Chunked transfers only: 3 progress after every chunk and at the end; 2 at the end only;
  /// any other value none.
  uint16_t progressMode;
  /// Required.
  OnBegin onBegin;
  /// Required.
  OnEnd onEnd;
  /// Required by operations that send data.
  OnSupply onSupply;
  /// Required by operations that receive data.
  OnItem onItem;
  /// Not read.
  void* reserved1[2];
  /// Optional: null means no progress reports.
  OnProgress onProgress;
};
static_assert(offsetof(CallerCallbacks, reserved0) == sizeof(uintptr_t));
static_assert(offsetof(CallerCallbacks, progressMode) == sizeof(uintptr_t) + 2);
// Pointer-wide slots after the two 16-bit words: 8 + 7 x 4 bytes on a 32-bit
// host, 16 + 7 x 8 on a 64-bit one (the words padded to pointer alignment).
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
static_assert(offsetof(CallerCallbacks, onBegin) == (sizeof(void*) == 4 ? 8 : 16));
static_assert(offsetof(CallerCallbacks, onProgress) == (sizeof(void*) == 4 ? 32 : 64));
static_assert(sizeof(CallerCallbacks) == (sizeof(void*) == 4 ? 36 : 72));

/**
 * The caller's event function given to OpenSession, called on the transport's thread with the
 * event's flags (built-in transport: 0x00010000 | PTP event code, plus 0x00040000 when the camera
 * ended an abandoned chunked read), its first two parameters and the session's @c eventUserData.
 * The result goes to the transport (the built-in one ignores it).
 */
using EventCallback = int32_t(PTPCLASS_STDCALL*)(uint32_t flags, uint32_t value1,
                                                 uint32_t value2, uintptr_t userData);

}  // namespace ptpclass
