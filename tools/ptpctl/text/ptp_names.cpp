#include "text/ptp_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ptpcore/code_names.h"

namespace ptpctl {
namespace {

struct CodeName {
  uint16_t code;
  const char* name;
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

std::string NameOrHex(const char* name, uint16_t code) { return name ? name : Hex16(code); }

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

std::string OperationName(uint16_t code) { return NameOrHex(ptpcore::OperationName(code), code); }
uint16_t OperationCode(const std::string& name) { return ptpcore::OperationCode(name); }
std::string EventName(uint16_t code) { return NameOrHex(ptpcore::EventName(code), code); }
std::string FormatName(uint16_t code) { return NameOrHex(ptpcore::FormatName(code), code); }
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
