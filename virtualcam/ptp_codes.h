// PTP codes the virtual camera speaks: standard ones and the vendor block.
#pragma once

#include <cstdint>

namespace virtualcam {

namespace op {
inline constexpr uint16_t kGetDeviceInfo = 0x1001;
inline constexpr uint16_t kOpenSession = 0x1002;
inline constexpr uint16_t kCloseSession = 0x1003;
inline constexpr uint16_t kGetStorageIDs = 0x1004;
inline constexpr uint16_t kGetStorageInfo = 0x1005;
inline constexpr uint16_t kGetNumObjects = 0x1006;
inline constexpr uint16_t kGetObjectHandles = 0x1007;
inline constexpr uint16_t kGetObjectInfo = 0x1008;
inline constexpr uint16_t kGetObject = 0x1009;
inline constexpr uint16_t kGetThumb = 0x100A;
inline constexpr uint16_t kDeleteObject = 0x100B;
inline constexpr uint16_t kSendObjectInfo = 0x100C;
inline constexpr uint16_t kSendObject = 0x100D;
inline constexpr uint16_t kInitiateCapture = 0x100E;
inline constexpr uint16_t kFormatStore = 0x100F;
inline constexpr uint16_t kSetObjectProtection = 0x1012;
inline constexpr uint16_t kGetDevicePropDesc = 0x1014;
inline constexpr uint16_t kGetDevicePropValue = 0x1015;
inline constexpr uint16_t kSetDevicePropValue = 0x1016;
inline constexpr uint16_t kResetDevicePropValue = 0x1017;
inline constexpr uint16_t kGetPartialObject = 0x101B;
inline constexpr uint16_t kWriteObjectChunk = 0x9019;
inline constexpr uint16_t kReadObjectChunk = 0x901B;
}  // namespace op

namespace rc {
inline constexpr uint16_t kOK = 0x2001;
inline constexpr uint16_t kGeneralError = 0x2002;
inline constexpr uint16_t kSessionNotOpen = 0x2003;
inline constexpr uint16_t kInvalidTransactionID = 0x2004;
inline constexpr uint16_t kOperationNotSupported = 0x2005;
inline constexpr uint16_t kParameterNotSupported = 0x2006;
inline constexpr uint16_t kIncompleteTransfer = 0x2007;
inline constexpr uint16_t kInvalidStorageID = 0x2008;
inline constexpr uint16_t kInvalidObjectHandle = 0x2009;
inline constexpr uint16_t kDevicePropNotSupported = 0x200A;
inline constexpr uint16_t kInvalidObjectFormatCode = 0x200B;
inline constexpr uint16_t kStoreFull = 0x200C;
inline constexpr uint16_t kDeviceBusy = 0x2019;
inline constexpr uint16_t kObjectWriteProtected = 0x200D;
inline constexpr uint16_t kStoreReadOnly = 0x200E;
inline constexpr uint16_t kAccessDenied = 0x200F;
inline constexpr uint16_t kNoThumbnailPresent = 0x2010;
inline constexpr uint16_t kPartialDeletion = 0x2012;
inline constexpr uint16_t kFormatSelectionUnsupported = 0x2014;
inline constexpr uint16_t kNoValidObjectInfo = 0x2015;
inline constexpr uint16_t kInvalidParentObject = 0x201A;
inline constexpr uint16_t kInvalidDevicePropFormat = 0x201B;
inline constexpr uint16_t kInvalidDevicePropValue = 0x201C;
inline constexpr uint16_t kInvalidParameter = 0x201D;
inline constexpr uint16_t kSessionAlreadyOpen = 0x201E;
inline constexpr uint16_t kInvalidCodeFormat = 0x2016;
}  // namespace rc

namespace ev {
inline constexpr uint16_t kCancelTransaction = 0x4001;
inline constexpr uint16_t kObjectAdded = 0x4002;
inline constexpr uint16_t kObjectRemoved = 0x4003;
inline constexpr uint16_t kDevicePropChanged = 0x4006;
inline constexpr uint16_t kObjectInfoChanged = 0x4007;
inline constexpr uint16_t kStorageInfoChanged = 0x400C;
inline constexpr uint16_t kCaptureComplete = 0x400D;
}  // namespace ev

namespace fmt {
inline constexpr uint16_t kUndefined = 0x3000;
inline constexpr uint16_t kAssociation = 0x3001;
inline constexpr uint16_t kText = 0x3004;
inline constexpr uint16_t kExifJpeg = 0x3801;
inline constexpr uint16_t kBmp = 0x3804;
inline constexpr uint16_t kPng = 0x380B;
inline constexpr uint16_t kTiff = 0x380D;
}  // namespace fmt

// Data type codes of property values.
namespace dt {
inline constexpr uint16_t kUint8 = 0x0002;
inline constexpr uint16_t kUint16 = 0x0004;
inline constexpr uint16_t kUint32 = 0x0006;
inline constexpr uint16_t kAUint8 = 0x4002;
inline constexpr uint16_t kAUint32 = 0x4006;
inline constexpr uint16_t kString = 0xFFFF;
}  // namespace dt

inline constexpr uint32_t kAllHandles = 0xFFFFFFFF;
inline constexpr uint32_t kRootParent = 0xFFFFFFFF;

}  // namespace virtualcam
