// Readable names of PTP codes: operations, events, object formats and the
// StorageInfo enumerations. Unknown codes read as their hex value.
#pragma once

#include <cstdint>
#include <string>

namespace ptpctl {

std::string Hex16(uint32_t code);  // "0x1009"
std::string Hex32(uint32_t code);  // "0x00010001"
std::string OperationName(uint16_t code);
// The code of a named operation ("GetDeviceInfo", any case); 0 when unknown.
uint16_t OperationCode(const std::string& name);
std::string EventName(uint16_t code);
std::string FormatName(uint16_t code);
std::string StorageTypeName(uint16_t code);
std::string FilesystemTypeName(uint16_t code);
std::string AccessCapabilityName(uint16_t code);
std::string FunctionalModeName(uint16_t code);
// Object format for an upload, from the file name's extension.
uint16_t FormatForFileName(const std::string& name);

}  // namespace ptpctl
