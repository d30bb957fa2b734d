// The library's one camera-control object: the 98 slots of the interface.
// Each is defined in its subsystem's folder (session, codec, ptp, props,
// vendor) and works on the object's private state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/library_state.h"
#include "ptpclass/cptpclass.h"

namespace ptpclass {

class CPTPClassImpl : public CPTPClass {
 public:
  CPTPClassImpl();
  ~CPTPClassImpl();
  CPTPClassImpl(const CPTPClassImpl&) = delete;
  CPTPClassImpl& operator=(const CPTPClassImpl&) = delete;

  /*  0 */ int32_t GetCameraModels(uint32_t* cameraCount, CallerCallbacks* callbacks) override;
  /*  1 */ int32_t OpenSession(const CameraModelEntry* entry, EventCallback eventCallback, uintptr_t eventUserData, uint32_t* out, uint32_t ignored) override;
  /*  2 */ int32_t CloseSession(uint32_t device) override;
  /*  3 */ int32_t SendRawCommand(uint32_t device, PtpCommandBlock* command, uint32_t size, PtpResponseBlock* response, uint32_t capacity, uint32_t* received) override;
  /*  4 */ int32_t GetObjectListStatus(uint32_t device, uintptr_t value) override;
  /*  5 */ int32_t RebuildObjectList(uint32_t device, uintptr_t value) override;
  /*  6 */ int32_t GetDeviceInfo(uint32_t device, CallerCallbacks* callbacks) override;
  /*  7 */ int32_t GetStorageIDs(uint32_t device, CallerCallbacks* callbacks) override;
  /*  8 */ int32_t GetStorageInfo(uint32_t device, uint32_t storageId, StorageInfoRecord* record) override;
  /*  9 */ int32_t GetNumObjects(uint32_t device, uint32_t storageId, uint32_t format, uint32_t parent, uint32_t* count) override;
  /* 10 */ int32_t GetObjectHandles(uint32_t device, uint32_t storageId, uint32_t format, uint32_t parent, CallerCallbacks* callbacks) override;
  /* 11 */ int32_t GetObjectInfo(uint32_t device, uint32_t object, ObjectInfoRecord* record) override;
  /* 12 */ int32_t GetObject(uint32_t device, uint32_t object, uint32_t size, CallerCallbacks* callbacks, uint32_t mode) override;
  /* 13 */ int32_t GetThumb(uint32_t device, uint32_t object, CallerCallbacks* callbacks) override;
  /* 14 */ int32_t DeleteObject(uint32_t device, uint32_t object, uint32_t format) override;
  /* 15 */ int32_t SendObjectInfo(uint32_t device, uint32_t storageId, uint32_t parent, const ObjectInfoRecord* record, uint32_t* storageOut, uint32_t* parentOut, uint32_t* objectOut) override;
  /* 16 */ int32_t SendObject(uint32_t device, uint32_t size, CallerCallbacks* callbacks, uint32_t mode) override;
  /* 17 */ int32_t InitiateCapture(uint32_t device, uint32_t storageId, uint32_t format) override;
  /* 18 */ int32_t FormatStore(uint32_t device, uint32_t storageId, uint32_t filesystemFormat) override;
  /* 19 */ int32_t SetObjectProtection(uint32_t device, uint32_t object, uint32_t protection) override;
  /* 20 */ int32_t GetDevicePropDesc(uint32_t device, uint32_t code, CallerCallbacks* callbacks, int32_t requireModelData) override;
  /* 21 */ int32_t GetDevicePropValue(uint32_t device, uint32_t code, void* buffer, uint32_t* size, int32_t requireModelData) override;
  /* 22 */ int32_t SetDevicePropValue(uint32_t device, uint32_t code, const void* value) override;
  /* 23 */ int32_t ReadObjectRange(uint32_t device, uint32_t object, uint32_t offset, uint32_t count, CallerCallbacks* callbacks) override;
  /* 24 */ int32_t VendorOp9001(uint32_t device, uint32_t value1, uint32_t value2, uint32_t* out1, uint32_t* out2) override;
  /* 25 */ int32_t VendorOp9002(uint32_t device, uint32_t value1, uint32_t value2) override;
  /* 26 */ int32_t VendorOp9003(uint32_t device) override;
  /* 27 */ int32_t SendVendorString9006(uint32_t device, const char* text, uint32_t* out) override;
  /* 28 */ int32_t VendorOp9008(uint32_t device) override;
  /* 29 */ int32_t VendorOp9009(uint32_t device) override;
  /* 30 */ int32_t VendorOp900A(uint32_t device) override;
  /* 31 */ int32_t VendorOp900B(uint32_t device) override;
  /* 32 */ int32_t VendorOp900C(uint32_t device) override;
  /* 33 */ int32_t VendorOp900D(uint32_t device, uint32_t value) override;
  /* 34 */ int32_t GetVendorData900E(uint32_t device, void* destination20) override;
  /* 35 */ int32_t GetVendorData900F(uint32_t device, CallerCallbacks* callbacks) override;
  /* 36 */ int32_t GetVendorData9010(uint32_t device, uint32_t value, CallerCallbacks* callbacks) override;
  /* 37 */ int32_t SendVendorData9011(uint32_t device, uint32_t value, CallerCallbacks* callbacks) override;
  /* 38 */ int32_t VendorOp9012(uint32_t device, uint32_t* out) override;
  /* 39 */ int32_t GetVendorData9013(uint32_t device, CallerCallbacks* callbacks) override;
  /* 40 */ int32_t VendorOp9014(uint32_t device) override;
  /* 41 */ int32_t VendorOp9015(uint32_t device) override;
  /* 42 */ int32_t VendorOp9018(uint32_t device) override;
  /* 43 */ int32_t WriteObjectChunk(uint32_t device, uint32_t offset, uint32_t length, uint32_t sequence, const void* source) override;
  /* 44 */ int32_t VendorOp901A(uint32_t device) override;
  /* 45 */ int32_t ReadObjectChunk(uint32_t device, uint32_t object, uint32_t offset, uint32_t size, uint32_t sequence, uint32_t* count, void* destination) override;
  /* 46 */ int32_t VendorOp901C(uint32_t device, uint32_t value1, uint32_t value2, uint32_t value3) override;
  /* 47 */ int32_t GetVendorData901D(uint32_t device, CallerCallbacks* callbacks) override;
  /* 48 */ int32_t VendorOp901E(uint32_t device, uint32_t value, uint32_t* out) override;
  /* 49 */ int32_t VendorOp901F(uint32_t device, uint32_t value) override;
  /* 50 */ int32_t GetVendorData9020(uint32_t device, CallerCallbacks* callbacks) override;
  /* 51 */ int32_t GetVendorData9021(uint32_t device, uint32_t value1, uint16_t value2, uint32_t value3, uint32_t value4, CallerCallbacks* callbacks) override;
  /* 52 */ int32_t VendorOp9022(uint32_t device) override;
  /* 53 */ int32_t VendorOp9023(uint32_t device) override;
  /* 54 */ int32_t VendorOp9A01(uint32_t device) override;
  /* 55 */ int32_t VendorOp9A02(uint32_t device) override;
  /* 56 */ int32_t VendorOp9A03(uint32_t device, uint32_t value, uint32_t* out) override;
  /* 57 */ int32_t GetVendorData9A04(uint32_t device, uint32_t value, uint32_t size, void* destination) override;
  /* 58 */ int32_t VendorOp9A05(uint32_t device, uint32_t value1, uint32_t value2, uint32_t value3) override;
  /* 59 */ int32_t VendorOp9A06(uint32_t device, uint32_t value) override;
  /* 60 */ int32_t SendVendorData9A07(uint32_t device, const void* source40) override;
  /* 61 */ int32_t GetVendorData9A08(uint32_t device, uint32_t value, void* destination40) override;
  /* 62 */ int32_t SendVendorData9A09(uint32_t device, uint32_t size, const void* source) override;
  /* 63 */ int32_t GetVendorData9A0A(uint32_t device, uint32_t size, void* destination) override;
  /* 64 */ int32_t SendVendorData9A0B(uint32_t device, uint32_t size, const void* source) override;
  /* 65 */ int32_t GetVendorData9A0C(uint32_t device, uint32_t size, void* destination) override;
  /* 66 */ int32_t VendorOp9A0D(uint32_t device, uint32_t value) override;
  /* 67 */ int32_t VendorOp9A0E(uint32_t device, uint32_t* out) override;
  /* 68 */ int32_t SendVendorData9A0F(uint32_t device, uint32_t size, const void* source) override;
  /* 69 */ int32_t GetVendorData9A10(uint32_t device, uint32_t size, void* destination) override;
  /* 70 */ int32_t SendVendorData9A11(uint32_t device, uint32_t size, const void* source) override;
  /* 71 */ int32_t GetVendorData9A12(uint32_t device, uint32_t size, void* destination) override;
  /* 72 */ int32_t SendVendorData9A13(uint32_t device, uint32_t size, const void* source) override;
  /* 73 */ int32_t GetVendorData9A14(uint32_t device, uint32_t size, void* destination) override;
  /* 74 */ int32_t VendorOp9A15(uint32_t device, uint32_t* out) override;
  /* 75 */ int32_t GetVendorData9A16(uint32_t device, uint32_t size, void* destination) override;
  /* 76 */ int32_t SendVendorData9A17(uint32_t device, uint32_t size, const void* source) override;
  /* 77 */ int32_t SendVendorData9A18(uint32_t device, uint32_t value1, uint32_t value2, uint32_t value3, uint32_t size, const void* source) override;
  /* 78 */ int32_t GetVendorData9A19(uint32_t device, uint32_t size, void* destination) override;
  /* 79 */ int32_t ReadSetting(uint32_t device, uint32_t settingId, void* buffer, uint32_t bufferSize, int32_t takeLock) override;
  /* 80 */ int32_t WriteSetting(uint32_t device, uint32_t settingId, const void* buffer, uint32_t bufferSize) override;
  /* 81 */ int32_t ReleaseControlEx(uint32_t device, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6) override;
  /* 82 */ int32_t ReleaseControlGetReleasedData(uint32_t device, uintptr_t a2, uintptr_t a3, uintptr_t a4) override;
  /* 83 */ int32_t ReleaseControlGetViewFinderData(uint32_t device, uintptr_t a2) override;
  /* 84 */ int32_t GetFunctionMapNum(uint32_t device, uint32_t* count, int32_t takeLock) override;
  /* 85 */ int32_t PutFile(uint32_t device, uintptr_t a2, uintptr_t a3) override;
  /* 86 */ int32_t PutFileEx(uint32_t device, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5) override;
  /* 87 */ int32_t CreateDir(uint32_t device, uintptr_t a2) override;
  /* 88 */ int32_t EnumCamModelName(uintptr_t first, uintptr_t second) override;
  /* 89 */ int32_t GetModelPropDesc(const char* modelName, uint32_t code, CallerCallbacks* callbacks, const uint32_t* dependencyValues) override;
  /* 90 */ int32_t GetModelPropValue(const char* modelName, uint32_t code, void* buffer, const uint32_t* dependencyValues, uint32_t* size) override;
  /* 91 */ int32_t GetDataTypeSizes(uint32_t dataType, uint32_t* prefixSize, uint32_t* elementSize) override;
  /* 92 */ int32_t FindItemRecord(uint32_t tag, const void* records, uint32_t length, uint32_t n, const void** found) override;
  /* 93 */ int32_t GetSettingsBlock(uint32_t device, void* buffer, uint32_t* size) override;
  /* 94 */ int32_t GetFunctionMapEntry(uint32_t device, uint32_t index, uint16_t* present, uint32_t* value) override;

  // ---- private slots 95 to 97 ---------------------------------------------
  /* 95 */ virtual int32_t GetSessionPropValue(uint32_t device, uint32_t code, void* out);
  /* 96 */ virtual int32_t Initialize(uint32_t ignored);
  /* 97 */ virtual int32_t ReadDevicePropValue(uint32_t device, uint32_t code, void* buffer,
                                               uint32_t* size, int32_t takeLock,
                                               int32_t requireModelData);

  // The state the slots work on; subsystems take the parts they need.
  LibraryState& state() { return state_; }

 private:
  LibraryState state_;
};

// The global object, constructed when the library is mapped.
CPTPClassImpl& TheLibrary();

}  // namespace ptpclass
