// Response codes, one name each.
#pragma once

#include <cstdint>

namespace ptpcore::rc {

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
inline constexpr uint16_t kObjectWriteProtected = 0x200D;
inline constexpr uint16_t kStoreReadOnly = 0x200E;
inline constexpr uint16_t kAccessDenied = 0x200F;
inline constexpr uint16_t kNoThumbnailPresent = 0x2010;
inline constexpr uint16_t kPartialDeletion = 0x2012;
inline constexpr uint16_t kFormatSelectionUnsupported = 0x2014;
inline constexpr uint16_t kNoValidObjectInfo = 0x2015;
inline constexpr uint16_t kInvalidCodeFormat = 0x2016;
inline constexpr uint16_t kDeviceBusy = 0x2019;
inline constexpr uint16_t kInvalidParentObject = 0x201A;
inline constexpr uint16_t kInvalidDevicePropFormat = 0x201B;
inline constexpr uint16_t kInvalidDevicePropValue = 0x201C;
inline constexpr uint16_t kInvalidParameter = 0x201D;
inline constexpr uint16_t kSessionAlreadyOpen = 0x201E;
inline constexpr uint16_t kTransactionCancelled = 0x201F;

}  // namespace ptpcore::rc
