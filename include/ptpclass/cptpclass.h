// The camera-control interface that applications obtain from pGet_qxCPTPClass.
// The order of the pure virtual functions is the binary slot order; never
// reorder, insert or add a virtual destructor.
#pragma once

#include <cstdint>

#include "ptpclass/records.h"

namespace ptpclass {

class CPTPClass {
 public:
  /*  0 */ virtual int32_t GetCameraModels(uint32_t* cameraCount, CallerCallbacks* callbacks) = 0;
  /*  1 */ virtual int32_t OpenSession(const CameraModelEntry* entry, EventCallback eventCallback,
                                      uintptr_t eventUserData, uint32_t* out, uint32_t ignored) = 0;
  /*  2 */ virtual int32_t CloseSession(uint32_t device) = 0;
  /*  3 */ virtual int32_t SendRawCommand(uint32_t device, PtpCommandBlock* command, uint32_t size,
                                         PtpResponseBlock* response, uint32_t capacity,
                                         uint32_t* received) = 0;
  /*  4 */ virtual int32_t GetObjectListStatus(uint32_t device, uintptr_t value) = 0;
  /*  5 */ virtual int32_t RebuildObjectList(uint32_t device, uintptr_t value) = 0;
  /*  6 */ virtual int32_t GetDeviceInfo(uint32_t device, CallerCallbacks* callbacks) = 0;
  /*  7 */ virtual int32_t GetStorageIDs(uint32_t device, CallerCallbacks* callbacks) = 0;
  /*  8 */ virtual int32_t GetStorageInfo(uint32_t device, uint32_t storageId,
                                         StorageInfoRecord* record) = 0;
  /*  9 */ virtual int32_t GetNumObjects(uint32_t device, uint32_t storageId, uint32_t format,
                                        uint32_t parent, uint32_t* count) = 0;
  /* 10 */ virtual int32_t GetObjectHandles(uint32_t device, uint32_t storageId, uint32_t format,
                                           uint32_t parent, CallerCallbacks* callbacks) = 0;
  /* 11 */ virtual int32_t GetObjectInfo(uint32_t device, uint32_t object,
                                        ObjectInfoRecord* record) = 0;
  /* 12 */ virtual int32_t GetObject(uint32_t device, uint32_t object, uint32_t size,
                                    CallerCallbacks* callbacks, uint32_t mode) = 0;
  /* 13 */ virtual int32_t GetThumb(uint32_t device, uint32_t object,
                                   CallerCallbacks* callbacks) = 0;
  /* 14 */ virtual int32_t DeleteObject(uint32_t device, uint32_t object, uint32_t format) = 0;
  /* 15 */ virtual int32_t SendObjectInfo(uint32_t device, uint32_t storageId, uint32_t parent,
                                         const ObjectInfoRecord* record, uint32_t* storageOut,
                                         uint32_t* parentOut, uint32_t* objectOut) = 0;
  /* 16 */ virtual int32_t SendObject(uint32_t device, uint32_t size, CallerCallbacks* callbacks,
                                     uint32_t mode) = 0;
  /* 17 */ virtual int32_t InitiateCapture(uint32_t device, uint32_t storageId,
                                          uint32_t format) = 0;
  /* 18 */ virtual int32_t FormatStore(uint32_t device, uint32_t storageId,
                                      uint32_t filesystemFormat) = 0;
  /* 19 */ virtual int32_t SetObjectProtection(uint32_t device, uint32_t object,
                                              uint32_t protection) = 0;
  /* 20 */ virtual int32_t GetDevicePropDesc(uint32_t device, uint32_t code,
                                            CallerCallbacks* callbacks,
                                            int32_t requireModelData) = 0;
  /* 21 */ virtual int32_t GetDevicePropValue(uint32_t device, uint32_t code, void* buffer,
                                             uint32_t* size, int32_t requireModelData) = 0;
  /* 22 */ virtual int32_t SetDevicePropValue(uint32_t device, uint32_t code,
                                             const void* value) = 0;
  /* 23 */ virtual int32_t ReadObjectRange(uint32_t device, uint32_t object, uint32_t offset,
                                          uint32_t count, CallerCallbacks* callbacks) = 0;
  /* 24 */ virtual int32_t VendorOp9001(uint32_t device, uint32_t value1, uint32_t value2,
                                       uint32_t* out1, uint32_t* out2) = 0;
  /* 25 */ virtual int32_t VendorOp9002(uint32_t device, uint32_t value1, uint32_t value2) = 0;
  /* 26 */ virtual int32_t VendorOp9003(uint32_t device) = 0;
  /* 27 */ virtual int32_t SendVendorString9006(uint32_t device, const char* text,
                                              uint32_t* out) = 0;
  /* 28 */ virtual int32_t VendorOp9008(uint32_t device) = 0;
  /* 29 */ virtual int32_t VendorOp9009(uint32_t device) = 0;
  /* 30 */ virtual int32_t VendorOp900A(uint32_t device) = 0;
  /* 31 */ virtual int32_t VendorOp900B(uint32_t device) = 0;
  /* 32 */ virtual int32_t VendorOp900C(uint32_t device) = 0;
  /* 33 */ virtual int32_t VendorOp900D(uint32_t device, uint32_t value) = 0;
  /* 34 */ virtual int32_t GetVendorData900E(uint32_t device, void* destination20) = 0;
  /* 35 */ virtual int32_t GetVendorData900F(uint32_t device, CallerCallbacks* callbacks) = 0;
  /* 36 */ virtual int32_t GetVendorData9010(uint32_t device, uint32_t value,
                                            CallerCallbacks* callbacks) = 0;
  /* 37 */ virtual int32_t SendVendorData9011(uint32_t device, uint32_t value,
                                             CallerCallbacks* callbacks) = 0;
  /* 38 */ virtual int32_t VendorOp9012(uint32_t device, uint32_t* out) = 0;
  /* 39 */ virtual int32_t GetVendorData9013(uint32_t device, CallerCallbacks* callbacks) = 0;
  /* 40 */ virtual int32_t VendorOp9014(uint32_t device) = 0;
  /* 41 */ virtual int32_t VendorOp9015(uint32_t device) = 0;
  /* 42 */ virtual int32_t VendorOp9018(uint32_t device) = 0;
  /* 43 */ virtual int32_t WriteObjectChunk(uint32_t device, uint32_t offset, uint32_t length,
                                           uint32_t sequence, const void* source) = 0;
  /* 44 */ virtual int32_t VendorOp901A(uint32_t device) = 0;
  /* 45 */ virtual int32_t ReadObjectChunk(uint32_t device, uint32_t object, uint32_t offset,
                                          uint32_t size, uint32_t sequence, uint32_t* count,
                                          void* destination) = 0;
  /* 46 */ virtual int32_t VendorOp901C(uint32_t device, uint32_t value1, uint32_t value2,
                                       uint32_t value3) = 0;
  /* 47 */ virtual int32_t GetVendorData901D(uint32_t device, CallerCallbacks* callbacks) = 0;
  /* 48 */ virtual int32_t VendorOp901E(uint32_t device, uint32_t value, uint32_t* out) = 0;
  /* 49 */ virtual int32_t VendorOp901F(uint32_t device, uint32_t value) = 0;
  /* 50 */ virtual int32_t GetVendorData9020(uint32_t device, CallerCallbacks* callbacks) = 0;
  /* 51 */ virtual int32_t GetVendorData9021(uint32_t device, uint32_t value1, uint16_t value2,
                                            uint32_t value3, uint32_t value4,
                                            CallerCallbacks* callbacks) = 0;
  /* 52 */ virtual int32_t VendorOp9022(uint32_t device) = 0;
  /* 53 */ virtual int32_t VendorOp9023(uint32_t device) = 0;
  /* 54 */ virtual int32_t VendorOp9A01(uint32_t device) = 0;
  /* 55 */ virtual int32_t VendorOp9A02(uint32_t device) = 0;
  /* 56 */ virtual int32_t VendorOp9A03(uint32_t device, uint32_t value, uint32_t* out) = 0;
  /* 57 */ virtual int32_t GetVendorData9A04(uint32_t device, uint32_t value, uint32_t size,
                                            void* destination) = 0;
  /* 58 */ virtual int32_t VendorOp9A05(uint32_t device, uint32_t value1, uint32_t value2,
                                       uint32_t value3) = 0;
  /* 59 */ virtual int32_t VendorOp9A06(uint32_t device, uint32_t value) = 0;
  /* 60 */ virtual int32_t SendVendorData9A07(uint32_t device, const void* source40) = 0;
  /* 61 */ virtual int32_t GetVendorData9A08(uint32_t device, uint32_t value,
                                            void* destination40) = 0;
  /* 62 */ virtual int32_t SendVendorData9A09(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /* 63 */ virtual int32_t GetVendorData9A0A(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /* 64 */ virtual int32_t SendVendorData9A0B(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /* 65 */ virtual int32_t GetVendorData9A0C(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /* 66 */ virtual int32_t VendorOp9A0D(uint32_t device, uint32_t value) = 0;
  /* 67 */ virtual int32_t VendorOp9A0E(uint32_t device, uint32_t* out) = 0;
  /* 68 */ virtual int32_t SendVendorData9A0F(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /* 69 */ virtual int32_t GetVendorData9A10(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /* 70 */ virtual int32_t SendVendorData9A11(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /* 71 */ virtual int32_t GetVendorData9A12(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /* 72 */ virtual int32_t SendVendorData9A13(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /* 73 */ virtual int32_t GetVendorData9A14(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /* 74 */ virtual int32_t VendorOp9A15(uint32_t device, uint32_t* out) = 0;
  /* 75 */ virtual int32_t GetVendorData9A16(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /* 76 */ virtual int32_t SendVendorData9A17(uint32_t device, uint32_t size,
                                             const void* source) = 0;
  /* 77 */ virtual int32_t SendVendorData9A18(uint32_t device, uint32_t value1, uint32_t value2,
                                             uint32_t value3, uint32_t size,
                                             const void* source) = 0;
  /* 78 */ virtual int32_t GetVendorData9A19(uint32_t device, uint32_t size,
                                            void* destination) = 0;
  /* 79 */ virtual int32_t ReadSetting(uint32_t device, uint32_t settingId, void* buffer,
                                      uint32_t bufferSize, int32_t takeLock) = 0;
  /* 80 */ virtual int32_t WriteSetting(uint32_t device, uint32_t settingId, const void* buffer,
                                       uint32_t bufferSize) = 0;
  /* 81 */ virtual int32_t ReleaseControlEx(uint32_t device, uintptr_t a2, uintptr_t a3,
                                           uintptr_t a4, uintptr_t a5, uintptr_t a6) = 0;
  /* 82 */ virtual int32_t ReleaseControlGetReleasedData(uint32_t device, uintptr_t a2,
                                                        uintptr_t a3, uintptr_t a4) = 0;
  /* 83 */ virtual int32_t ReleaseControlGetViewFinderData(uint32_t device, uintptr_t a2) = 0;
  /* 84 */ virtual int32_t GetFunctionMapNum(uint32_t device, uint32_t* count,
                                            int32_t takeLock) = 0;
  /* 85 */ virtual int32_t PutFile(uint32_t device, uintptr_t a2, uintptr_t a3) = 0;
  /* 86 */ virtual int32_t PutFileEx(uint32_t device, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                    uintptr_t a5) = 0;
  /* 87 */ virtual int32_t CreateDir(uint32_t device, uintptr_t a2) = 0;
  /* 88 */ virtual int32_t EnumCamModelName(uintptr_t first, uintptr_t second) = 0;
  /* 89 */ virtual int32_t GetModelPropDesc(const char* modelName, uint32_t code,
                                           CallerCallbacks* callbacks,
                                           const uint32_t* dependencyValues) = 0;
  /* 90 */ virtual int32_t GetModelPropValue(const char* modelName, uint32_t code, void* buffer,
                                            const uint32_t* dependencyValues,
                                            uint32_t* size) = 0;
  /* 91 */ virtual int32_t GetDataTypeSizes(uint32_t dataType, uint32_t* prefixSize,
                                           uint32_t* elementSize) = 0;
  /* 92 */ virtual int32_t FindItemRecord(uint32_t tag, const void* records, uint32_t length,
                                         uint32_t n, const void** found) = 0;
  /* 93 */ virtual int32_t GetSettingsBlock(uint32_t device, void* buffer, uint32_t* size) = 0;
  /* 94 */ virtual int32_t GetFunctionMapEntry(uint32_t device, uint32_t index,
                                              uint16_t* present, uint32_t* value) = 0;

 protected:
  // Not part of the table: the object is never deleted through the interface.
  ~CPTPClass() = default;
};

}  // namespace ptpclass

extern "C" {
// Returns the library's single camera-control object; never null.
ptpclass::CPTPClass* pGet_qxCPTPClass();
// Does nothing: the object lives until the library is unloaded.
void Free_qxCPTPClass();
}
