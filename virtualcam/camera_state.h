// Everything one virtual camera remembers between operations, shared by the
// operation handlers.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera_settings.h"
#include "keyed_blocks.h"
#include "object_store.h"
#include "property_table.h"
#include "responder_types.h"

namespace virtualcam {

// A 0x901B sequence between its first and its last chunk.
struct ChunkedRead {
  bool active = false;
  uint32_t handle = 0;
  uint32_t firstTransaction = 0;
  std::chrono::steady_clock::time_point lastActivity;
  // The object opened by the first chunk; later chunks are cut from it.
  std::unique_ptr<DataProducer> object;
};

// The object announced by SendObjectInfo, waiting for its data.
struct PendingUpload {
  bool active = false;
  uint32_t storageId = 0;
  uint32_t parent = 0;
  uint32_t handle = 0;
  uint16_t format = 0;
  uint16_t protection = 0;
  uint64_t announcedSize = 0;
  std::unique_ptr<ObjectWriter> writer;
};

// Room for keyed blocks: 16 x 64 KiB for 0x9011, 4 x 1 MiB for 0x9A18.
inline constexpr size_t kKeyedBlockKeys = 16;
inline constexpr size_t kValuedBlockKeys = 4;

// What the vendor operations remember; a camera keeps it for one session.
struct VendorState {
  std::map<uint32_t, uint32_t> registers;               // 0x9002 writes, 0x901E/0x9A03 read
  std::map<uint16_t, std::vector<uint8_t>> blocks;       // by the code that reads them back
  KeyedBlocks keyedBlocks{kKeyedBlockKeys};               // 0x9011 -> 0x9010
  KeyedBlocks valuedBlocks{kValuedBlockKeys};             // 0x9A18 -> 0x9A04
  std::string text;                                       // 0x9006 -> 0x9013
  uint32_t operationsHandled = 0;
};

struct CameraState {
  CameraState(const CameraSettings& s, EventSink sink)
      : settings(s), properties(s), events(std::move(sink)), busyCapturesLeft(s.busyCaptures) {}

  void Raise(uint16_t code, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0) {
    if (!events) return;
    CameraEvent e;
    e.code = code;
    e.transactionId = currentTransaction;
    e.params[0] = p1;
    e.params[1] = p2;
    e.params[2] = p3;
    e.paramCount = 3;
    events(e);
  }
  // Whether the capture just taken is announced (see silentCaptureEvery).
  bool AnnouncesLastCapture() const {
    return settings.silentCaptureEvery == 0 || captureCount % settings.silentCaptureEvery != 0;
  }
  uint32_t DefaultStorageId() const {
    return store.storages().empty() ? 0 : store.storages().front().id;
  }

  CameraSettings settings;
  PropertyTable properties;
  ObjectStore store;
  EventSink events;

  bool sessionOpen = false;
  uint32_t sessionId = 0;
  uint32_t lastTransactionId = 0;
  uint32_t currentTransaction = 0;
  std::chrono::steady_clock::time_point now;

  ChunkedRead chunkedRead;
  PendingUpload upload;
  VendorState vendor;
  uint32_t captureCount = 0;
  uint32_t viewfinderFrames = 0;
  std::chrono::steady_clock::time_point nextShutter{};  // set when a session opens
  uint32_t busyCapturesLeft = 0;
};

using Handler = Answer (*)(CameraState&, const OperationRequest&, DataSource*);

struct OperationEntry {
  uint16_t code;
  Handler handler;
};

// Every operation the camera answers, in code order; DeviceInfo lists these.
const std::vector<OperationEntry>& OperationTable();
const std::vector<uint16_t>& SupportedEvents();
std::vector<uint16_t> VendorOperationCodes();

Answer Respond(uint16_t code, std::initializer_list<uint32_t> params = {});
Answer RespondWithData(std::vector<uint8_t> data,
                       std::initializer_list<uint32_t> params = {});
Answer RespondWithProducer(std::unique_ptr<DataProducer> data,
                           std::initializer_list<uint32_t> params = {});

// Datasets.
std::vector<uint8_t> EncodeDeviceInfo(const CameraState& state);
std::vector<uint8_t> EncodeStorageInfo(const Storage& storage);
std::vector<uint8_t> EncodeObjectInfo(const StoredObject& object);
std::string FormatPtpDate(int64_t seconds);

struct AnnouncedObject {
  uint16_t format = 0;
  uint16_t protection = 0;
  uint64_t size = 0;
  std::string filename;
};
bool DecodeObjectInfo(const std::vector<uint8_t>& data, AnnouncedObject* out);

// Object creation shared by capture, upload and the sample content.
uint32_t CaptureImage(CameraState& state, uint32_t storageId, uint16_t* response);
// The folder name under parent (0: the root), made when it is not there yet;
// 0 when the storage cannot make it.
uint32_t EnsureFolder(CameraState& state, Storage& storage, uint32_t parent,
                      const std::string& name);
// The object for a file just committed to storage, with its size and time.
// written: the bytes put in it, its size should the storage fail to say.
StoredObject CommittedFile(const Storage& storage, uint32_t parent, const std::string& folderPath,
                           const std::string& name, uint16_t format, uint64_t written);
void EndChunkedRead(CameraState& state, bool raiseCancel);
void DiscardUpload(CameraState& state);
// Removes an object (a folder with its content); false when some of it is protected.
bool RemoveObject(CameraState& state, uint32_t handle, bool ignoreProtection, bool* failed);

// Handlers, by family.
Answer HandleGetDeviceInfo(CameraState&, const OperationRequest&, DataSource*);
Answer HandleGetStorageIDs(CameraState&, const OperationRequest&, DataSource*);
Answer HandleGetStorageInfo(CameraState&, const OperationRequest&, DataSource*);
Answer HandleGetNumObjects(CameraState&, const OperationRequest&, DataSource*);
Answer HandleGetObjectHandles(CameraState&, const OperationRequest&, DataSource*);
Answer HandleGetObjectInfo(CameraState&, const OperationRequest&, DataSource*);
Answer HandleDeleteObject(CameraState&, const OperationRequest&, DataSource*);
Answer HandleInitiateCapture(CameraState&, const OperationRequest&, DataSource*);
Answer HandleFormatStore(CameraState&, const OperationRequest&, DataSource*);
Answer HandleSetObjectProtection(CameraState&, const OperationRequest&, DataSource*);
Answer HandleGetDevicePropDesc(CameraState&, const OperationRequest&, DataSource*);
Answer HandleGetDevicePropValue(CameraState&, const OperationRequest&, DataSource*);
Answer HandleSetDevicePropValue(CameraState&, const OperationRequest&, DataSource*);
Answer HandleResetDevicePropValue(CameraState&, const OperationRequest&, DataSource*);

Answer HandleGetObject(CameraState&, const OperationRequest&, DataSource*);
Answer HandleGetThumb(CameraState&, const OperationRequest&, DataSource*);
Answer HandleGetPartialObject(CameraState&, const OperationRequest&, DataSource*);
Answer HandleSendObjectInfo(CameraState&, const OperationRequest&, DataSource*);
Answer HandleSendObject(CameraState&, const OperationRequest&, DataSource*);
Answer HandleReadObjectChunk(CameraState&, const OperationRequest&, DataSource*);
Answer HandleWriteObjectChunk(CameraState&, const OperationRequest&, DataSource*);

Answer HandleVendor(CameraState&, const OperationRequest&, DataSource*);

}  // namespace virtualcam
