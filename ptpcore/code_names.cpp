#include "ptpcore/code_names.h"

#include <cctype>

namespace ptpcore {
namespace {

struct CodeName {
  uint16_t code;
  const char* name;
};

constexpr CodeName kOperations[] = {
    {0x1001, "GetDeviceInfo"}, {0x1002, "OpenSession"}, {0x1003, "CloseSession"},
    {0x1004, "GetStorageIDs"}, {0x1005, "GetStorageInfo"}, {0x1006, "GetNumObjects"},
    {0x1007, "GetObjectHandles"}, {0x1008, "GetObjectInfo"}, {0x1009, "GetObject"},
    {0x100A, "GetThumb"}, {0x100B, "DeleteObject"}, {0x100C, "SendObjectInfo"},
    {0x100D, "SendObject"}, {0x100E, "InitiateCapture"}, {0x100F, "FormatStore"},
    {0x1010, "ResetDevice"}, {0x1011, "SelfTest"}, {0x1012, "SetObjectProtection"},
    {0x1013, "PowerDown"}, {0x1014, "GetDevicePropDesc"}, {0x1015, "GetDevicePropValue"},
    {0x1016, "SetDevicePropValue"}, {0x1017, "ResetDevicePropValue"},
    {0x1018, "TerminateOpenCapture"}, {0x1019, "MoveObject"}, {0x101A, "CopyObject"},
    {0x101B, "GetPartialObject"}, {0x101C, "InitiateOpenCapture"},
    {0x9019, "WriteObjectChunk"}, {0x901B, "ReadObjectChunk"}, {0x9A01, "RescanStorages"},
    {0x9A19, "GetViewfinderFrame"},
};

constexpr CodeName kResponses[] = {
    {0x2001, "OK"}, {0x2002, "GeneralError"}, {0x2003, "SessionNotOpen"},
    {0x2004, "InvalidTransactionID"}, {0x2005, "OperationNotSupported"},
    {0x2006, "ParameterNotSupported"}, {0x2007, "IncompleteTransfer"},
    {0x2008, "InvalidStorageID"}, {0x2009, "InvalidObjectHandle"},
    {0x200A, "DevicePropNotSupported"}, {0x200B, "InvalidObjectFormatCode"},
    {0x200C, "StoreFull"}, {0x200D, "ObjectWriteProtected"}, {0x200E, "StoreReadOnly"},
    {0x200F, "AccessDenied"}, {0x2010, "NoThumbnailPresent"}, {0x2011, "SelfTestFailed"},
    {0x2012, "PartialDeletion"}, {0x2013, "StoreNotAvailable"},
    {0x2014, "FormatSelectionUnsupported"}, {0x2015, "NoValidObjectInfo"},
    {0x2016, "InvalidCodeFormat"}, {0x2017, "UnknownVendorCode"}, {0x2018, "CaptureAlreadyTerminated"},
    {0x2019, "DeviceBusy"}, {0x201A, "InvalidParentObject"}, {0x201B, "InvalidDevicePropFormat"},
    {0x201C, "InvalidDevicePropValue"}, {0x201D, "InvalidParameter"}, {0x201E, "SessionAlreadyOpen"},
    {0x201F, "TransactionCancelled"}, {0x2020, "DestinationUnsupported"},
};

constexpr CodeName kEvents[] = {
    {0x4001, "CancelTransaction"}, {0x4002, "ObjectAdded"}, {0x4003, "ObjectRemoved"},
    {0x4004, "StoreAdded"}, {0x4005, "StoreRemoved"}, {0x4006, "DevicePropChanged"},
    {0x4007, "ObjectInfoChanged"}, {0x4008, "DeviceInfoChanged"},
    {0x4009, "RequestObjectTransfer"}, {0x400A, "StoreFull"}, {0x400B, "DeviceReset"},
    {0x400C, "StorageInfoChanged"}, {0x400D, "CaptureComplete"}, {0x400E, "UnreportedStatus"},
};

constexpr CodeName kFormats[] = {
    {0x3000, "undefined"}, {0x3001, "folder"}, {0x3002, "script"}, {0x3003, "executable"},
    {0x3004, "text"}, {0x3005, "HTML"}, {0x3006, "DPOF"}, {0x3007, "AIFF"},
    {0x3008, "WAV"}, {0x3009, "MP3"}, {0x300A, "AVI"}, {0x300B, "MPEG"}, {0x300C, "ASF"},
    {0x3801, "JPEG"}, {0x3802, "TIFF/EP"}, {0x3803, "FlashPix"}, {0x3804, "BMP"},
    {0x3805, "CIFF"}, {0x3807, "GIF"}, {0x3808, "JFIF"}, {0x3809, "PCD"}, {0x380A, "PICT"},
    {0x380B, "PNG"}, {0x380D, "TIFF"}, {0x380E, "TIFF/IT"}, {0x380F, "JP2"}, {0x3810, "JPX"},
};

template <size_t N>
const char* Lookup(const CodeName (&table)[N], uint16_t code) {
  for (const CodeName& entry : table)
    if (entry.code == code) return entry.name;
  return nullptr;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

const char* OperationName(uint16_t code) { return Lookup(kOperations, code); }
const char* ResponseName(uint16_t code) { return Lookup(kResponses, code); }
const char* EventName(uint16_t code) { return Lookup(kEvents, code); }
const char* FormatName(uint16_t code) { return Lookup(kFormats, code); }

uint16_t OperationCode(std::string_view name) {
  for (const CodeName& entry : kOperations)
    if (SameIgnoringCase(entry.name, name)) return entry.code;
  return 0;
}

}  // namespace ptpcore
