// The prelude of every slot, in slot order.
#include <iterator>

#include "frame/library_state.h"
#include "ptpclass/records.h"
#include "session/prelude.h"

namespace ptpclass {
namespace {

using enum Step;

// An operation on a session: its arguments, the transport's send, then the
// session (no table: 3) and its lock.
constexpr Prelude kSessionOperation{
    {kArguments, kFunctions, kSession}, kSendCommand, kNoCompanion, kNoMemory, LockRule::kSession};
// An operation whose buffers are made before the prelude runs, in the
// transaction engine: the device handle, the send, the session (no table:
// 96) and its lock.
constexpr Prelude kLockedTransaction{
    {kArguments, kFunctions, kSession}, kSendCommand, kNoCompanion, kBadArgument,
    LockRule::kSession};
// A transport function forwarded unchanged: the function first, then the
// session (no table: 3) and the lock as the rule says.
constexpr Prelude Forwarded(uint32_t function, LockRule lock) {
  return {{kFunctions, kSession}, function, kNoCompanion, kNoMemory, lock};
}
// A read of a property value: the camera-data function is required only
// when the caller asks for model data.
constexpr Prelude kPropertyValue{{kArguments, kFunctions, kModelDataFunction, kSession},
                                 kSendCommand, kModelPropValueFn, kNoMemory,
                                 LockRule::kWhenAskedOnly};
constexpr Prelude kNothingToCheck{{}, kNoCompanion, kNoCompanion, kOk, LockRule::kNone};

struct Row {
  Slot slot;
  Prelude prelude;
};

constexpr Row kPreludes[] = {
    {Slot::kGetCameraModels,
     {{kArguments, kFunctions}, kGetCameraModelList, kNoCompanion, kOk, LockRule::kEnumeration}},
    // The open makes the session and takes the camera's lock by name itself.
    {Slot::kOpenSession,
     {{kArguments, kFunctions, kTable}, kOpenTransportSession | kCloseTransportSession,
      kNoCompanion, kNoMemory, LockRule::kNone}},
    // The close takes over a lock a chunked read parked, or takes its own.
    {Slot::kCloseSession,
     {{kArguments, kFunctions, kSession}, kCloseTransportSession, kNoCompanion, kNoMemory,
      LockRule::kBodyDecides}},
    {Slot::kSendRawCommand, kSessionOperation},
    {Slot::kGetObjectListStatus,
     {{kFunctions, kSession}, kGetObjectListStatusFn, kNoCompanion, kBadArgument,
      LockRule::kSession}},
    {Slot::kRebuildObjectList,
     {{kFunctions, kSession}, kRebuildObjectListFn, kNoCompanion, kBadArgument,
      LockRule::kSession}},
    {Slot::kGetDeviceInfo, kSessionOperation},
    // This one looks the session up before it tests the transport.
    {Slot::kGetStorageIDs,
     {{kArguments, kSession, kFunctions}, kSendCommand, kNoCompanion, kNoMemory,
      LockRule::kSession}},
    {Slot::kGetStorageInfo, kSessionOperation},
    {Slot::kGetNumObjects, kLockedTransaction},
    {Slot::kGetObjectHandles, kSessionOperation},
    {Slot::kGetObjectInfo, kSessionOperation},
    {Slot::kGetObject, kSessionOperation},
    {Slot::kGetThumb, kSessionOperation},
    {Slot::kDeleteObject, kLockedTransaction},
    {Slot::kSendObjectInfo, kSessionOperation},
    // A standard transfer's size is checked against the session's limit
    // before the lock is waited for.
    {Slot::kSendObject,
     {{kArguments, kFunctions, kSession, kRecordCheck}, kSendCommand, kNoCompanion, kNoMemory,
      LockRule::kSession}},
    {Slot::kInitiateCapture, kLockedTransaction},
    {Slot::kFormatStore, kLockedTransaction},
    {Slot::kSetObjectProtection, kLockedTransaction},
    {Slot::kGetDevicePropDesc,
     {{kArguments, kFunctions, kModelDataFunction, kSession}, kSendCommand, kModelPropDescFn,
      kNoMemory, LockRule::kSession}},
    {Slot::kGetDevicePropValue, kPropertyValue},
    {Slot::kSetDevicePropValue, kSessionOperation},
    {Slot::kReadObjectRange, kSessionOperation},
    {Slot::kVendorOp9001, kLockedTransaction},
    {Slot::kVendorOp9002, kLockedTransaction},
    {Slot::kVendorOp9003, kLockedTransaction},
    {Slot::kSendVendorString9006, kLockedTransaction},
    {Slot::kVendorOp9008, kLockedTransaction},
    {Slot::kVendorOp9009, kLockedTransaction},
    {Slot::kVendorOp900A, kLockedTransaction},
    {Slot::kVendorOp900B, kLockedTransaction},
    {Slot::kVendorOp900C, kLockedTransaction},
    {Slot::kVendorOp900D, kLockedTransaction},
    {Slot::kGetVendorData900E, kLockedTransaction},
    {Slot::kGetVendorData900F, kSessionOperation},
    {Slot::kGetVendorData9010, kSessionOperation},
    {Slot::kSendVendorData9011, kSessionOperation},
    {Slot::kVendorOp9012, kLockedTransaction},
    {Slot::kGetVendorData9013, kSessionOperation},
    {Slot::kVendorOp9014, kLockedTransaction},
    {Slot::kVendorOp9015, kLockedTransaction},
    {Slot::kVendorOp9018, kLockedTransaction},
    {Slot::kWriteObjectChunk, kLockedTransaction},
    {Slot::kVendorOp901A, kLockedTransaction},
    // Whether a chunk takes its own lock depends on what is parked.
    {Slot::kReadObjectChunk,
     {{kArguments, kFunctions, kSession}, kSendCommand, kNoCompanion, kNoMemory,
      LockRule::kBodyDecides}},
    {Slot::kVendorOp901C, kLockedTransaction},
    {Slot::kGetVendorData901D, kSessionOperation},
    {Slot::kVendorOp901E, kLockedTransaction},
    {Slot::kVendorOp901F, kLockedTransaction},
    {Slot::kGetVendorData9020, kSessionOperation},
    {Slot::kGetVendorData9021, kSessionOperation},
    {Slot::kVendorOp9022, kLockedTransaction},
    {Slot::kVendorOp9023, kLockedTransaction},
    {Slot::kVendorOp9A01, kLockedTransaction},
    {Slot::kVendorOp9A02, kLockedTransaction},
    {Slot::kVendorOp9A03, kLockedTransaction},
    {Slot::kGetVendorData9A04, kLockedTransaction},
    {Slot::kVendorOp9A05, kLockedTransaction},
    {Slot::kVendorOp9A06, kLockedTransaction},
    {Slot::kSendVendorData9A07, kLockedTransaction},
    {Slot::kGetVendorData9A08, kLockedTransaction},
    {Slot::kSendVendorData9A09, kLockedTransaction},
    {Slot::kGetVendorData9A0A, kLockedTransaction},
    {Slot::kSendVendorData9A0B, kLockedTransaction},
    {Slot::kGetVendorData9A0C, kLockedTransaction},
    {Slot::kVendorOp9A0D, kLockedTransaction},
    {Slot::kVendorOp9A0E, kLockedTransaction},
    {Slot::kSendVendorData9A0F, kLockedTransaction},
    {Slot::kGetVendorData9A10, kLockedTransaction},
    {Slot::kSendVendorData9A11, kLockedTransaction},
    {Slot::kGetVendorData9A12, kLockedTransaction},
    {Slot::kSendVendorData9A13, kLockedTransaction},
    {Slot::kGetVendorData9A14, kLockedTransaction},
    {Slot::kVendorOp9A15, kLockedTransaction},
    {Slot::kGetVendorData9A16, kLockedTransaction},
    {Slot::kSendVendorData9A17, kLockedTransaction},
    {Slot::kSendVendorData9A18, kLockedTransaction},
    {Slot::kGetVendorData9A19, kLockedTransaction},
    {Slot::kReadSetting, Forwarded(kReadSettingFn, LockRule::kWhenAsked)},
    {Slot::kWriteSetting, Forwarded(kWriteSettingFn, LockRule::kSession)},
    {Slot::kReleaseControlEx, Forwarded(kReleaseControlExFn, LockRule::kSession)},
    {Slot::kReleaseControlGetReleasedData, Forwarded(kReleasedDataFn, LockRule::kSession)},
    {Slot::kReleaseControlGetViewFinderData, Forwarded(kViewFinderDataFn, LockRule::kSession)},
    {Slot::kGetFunctionMapNum, Forwarded(kFunctionMapNumFn, LockRule::kWhenAsked)},
    {Slot::kPutFile, Forwarded(kPutFileFn, LockRule::kSession)},
    {Slot::kPutFileEx, Forwarded(kPutFileExFn, LockRule::kSession)},
    {Slot::kCreateDir, Forwarded(kCreateDirFn, LockRule::kSession)},
    // The camera-data doors test their function before the caller's arguments.
    {Slot::kEnumCamModelName,
     {{kFunctions, kArguments}, kEnumModelsFn, kNoCompanion, kOk, LockRule::kNone}},
    {Slot::kGetModelPropDesc,
     {{kFunctions, kArguments}, kModelPropDescFn, kNoCompanion, kOk, LockRule::kNone}},
    {Slot::kGetModelPropValue,
     {{kFunctions}, kModelPropValueFn, kNoCompanion, kOk, LockRule::kNone}},
    {Slot::kGetDataTypeSizes, kNothingToCheck},
    {Slot::kFindItemRecord, {{kArguments}, kNoCompanion, kNoCompanion, kOk, LockRule::kNone}},
    // Locked only when the block must still come from the transport.
    {Slot::kGetSettingsBlock,
     {{kArguments, kSession}, kNoCompanion, kNoCompanion, kNoMemory, LockRule::kBodyDecides}},
    {Slot::kGetFunctionMapEntry,
     {{kArguments, kSession}, kNoCompanion, kNoCompanion, kBadArgument, LockRule::kNone}},
    {Slot::kGetSessionPropValue,
     {{kArguments, kSession}, kNoCompanion, kNoCompanion, kBadArgument, LockRule::kNone}},
    {Slot::kInitialize, kNothingToCheck},
    {Slot::kReadDevicePropValue, kPropertyValue},
};

constexpr bool InSlotOrder() {
  for (int i = 0; i < static_cast<int>(std::size(kPreludes)); ++i) {
    if (static_cast<int>(kPreludes[i].slot) != i) return false;
  }
  return true;
}
static_assert(std::size(kPreludes) == kSlotCount);
static_assert(InSlotOrder());

}  // namespace

const Prelude& PreludeOf(Slot slot) { return kPreludes[static_cast<int>(slot)].prelude; }

bool CompanionsLoaded(const Companions& c, uint32_t mask) {
  const struct {
    uint32_t bit;
    bool loaded;
  } functions[] = {
      {kSendCommand, c.fnSendCommand != nullptr},
      {kOpenTransportSession, c.fnOpenSession != nullptr},
      {kCloseTransportSession, c.fnCloseSession != nullptr},
      {kGetCameraModelList, c.fnGetCameraModels != nullptr},
      {kGetObjectListStatusFn, c.fnGetObjectListStatus != nullptr},
      {kRebuildObjectListFn, c.fnRebuildObjectList != nullptr},
      {kReadSettingFn, c.fnReadSetting != nullptr},
      {kWriteSettingFn, c.fnWriteSetting != nullptr},
      {kReleaseControlExFn, c.fnReleaseControlEx != nullptr},
      {kReleasedDataFn, c.fnReleaseControlGetReleasedData != nullptr},
      {kViewFinderDataFn, c.fnReleaseControlGetViewFinderData != nullptr},
      {kFunctionMapNumFn, c.fnGetFunctionMapNum != nullptr},
      {kPutFileFn, c.fnPutFile != nullptr},
      {kPutFileExFn, c.fnPutFileEx != nullptr},
      {kCreateDirFn, c.fnCreateDir != nullptr},
      {kEnumModelsFn, c.fnEnumCamModelName != nullptr},
      {kModelPropDescFn, c.fnGetDevicePropDesc != nullptr},
      {kModelPropValueFn, c.fnGetDevicePropValue != nullptr},
  };
  for (const auto& function : functions) {
    if ((mask & function.bit) != 0 && !function.loaded) return false;
  }
  return true;
}

}  // namespace ptpclass
