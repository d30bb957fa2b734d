#include "ptp_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ptpctl {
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
    {0x9019, "WriteObjectChunk"}, {0x901B, "ReadObjectChunk"},
};

constexpr CodeName kEvents[] = {
    {0x4001, "CancelTransaction"}, {0x4002, "ObjectAdded"}, {0x4003, "ObjectRemoved"},
    {0x4004, "StoreAdded"}, {0x4005, "StoreRemoved"}, {0x4006, "DevicePropChanged"},
    {0x4007, "ObjectInfoChanged"}, {0x4008, "DeviceInfoChanged"},
    {0x4009, "RequestObjectTransfer"}, {0x400A, "StoreFull"}, {0x400B, "DeviceReset"},
    {0x400C, "StorageInfoChanged"}, {0x400D, "CaptureComplete"},
    {0x400E, "UnreportedStatus"},
};

constexpr CodeName kFormats[] = {
    {0x3000, "undefined"}, {0x3001, "folder"}, {0x3002, "script"}, {0x3003, "executable"},
    {0x3004, "text"}, {0x3005, "HTML"}, {0x3006, "DPOF"}, {0x3007, "AIFF"},
    {0x3008, "WAV"}, {0x3009, "MP3"}, {0x300A, "AVI"}, {0x300B, "MPEG"}, {0x300C, "ASF"},
    {0x3801, "JPEG"}, {0x3802, "TIFF/EP"}, {0x3803, "FlashPix"}, {0x3804, "BMP"},
    {0x3805, "CIFF"}, {0x3807, "GIF"}, {0x3808, "JFIF"}, {0x3809, "PCD"}, {0x380A, "PICT"},
    {0x380B, "PNG"}, {0x380D, "TIFF"}, {0x380E, "TIFF/IT"}, {0x380F, "JP2"}, {0x3810, "JPX"},
};

constexpr CodeName kStorageTypes[] = {
    {0, "undefined"}, {1, "fixed ROM"}, {2, "removable ROM"}, {3, "fixed RAM"}, {4, "removable RAM"},
};
constexpr CodeName kFilesystemTypes[] = {
    {0, "undefined"}, {1, "generic flat"}, {2, "generic hierarchical"}, {3, "DCF"},
};
constexpr CodeName kAccessCapabilities[] = {
    {0, "read-write"}, {1, "read-only"}, {2, "read-only with deletion"},
};
constexpr CodeName kFunctionalModes[] = {{0, "standard"}, {1, "sleep"}};

template <size_t N>
std::string Lookup(const CodeName (&table)[N], uint16_t code) {
  for (const CodeName& entry : table)
    if (entry.code == code) return entry.name;
  return Hex16(code);
}

}  // namespace

std::string Hex16(uint32_t code) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%04X", code);
  return text;
}

std::string Hex32(uint32_t code) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

std::string OperationName(uint16_t code) { return Lookup(kOperations, code); }

uint16_t OperationCode(const std::string& name) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
  };
  const std::string wanted = lower(name);
  for (const CodeName& entry : kOperations)
    if (lower(entry.name) == wanted) return entry.code;
  return 0;
}

std::string EventName(uint16_t code) { return Lookup(kEvents, code); }
std::string FormatName(uint16_t code) { return Lookup(kFormats, code); }
std::string StorageTypeName(uint16_t code) { return Lookup(kStorageTypes, code); }
std::string FilesystemTypeName(uint16_t code) { return Lookup(kFilesystemTypes, code); }
std::string AccessCapabilityName(uint16_t code) { return Lookup(kAccessCapabilities, code); }
std::string FunctionalModeName(uint16_t code) { return Lookup(kFunctionalModes, code); }

uint16_t FormatForFileName(const std::string& name) {
  static constexpr struct {
    const char* extension;
    uint16_t format;
  } kExtensions[] = {{"jpg", 0x3801}, {"jpeg", 0x3801}, {"tif", 0x380D}, {"tiff", 0x380D},
                     {"png", 0x380B}, {"bmp", 0x3804}, {"gif", 0x3807}, {"txt", 0x3004},
                     {"htm", 0x3005}, {"html", 0x3005}, {"wav", 0x3008}, {"mp3", 0x3009},
                     {"avi", 0x300A}, {"mpg", 0x300B}, {"mpeg", 0x300B}, {"jp2", 0x380F}};
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return 0x3000;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  for (const auto& e : kExtensions)
    if (extension == e.extension) return e.format;
  return 0x3000;
}

}  // namespace ptpctl
