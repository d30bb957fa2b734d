// Readable names of operation, response, event and object format codes, for
// traces and the command line. A code without a name gives nullptr.
#pragma once

#include <cstdint>
#include <string_view>

namespace ptpcore {

const char* OperationName(uint16_t code);
const char* ResponseName(uint16_t code);
const char* EventName(uint16_t code);
const char* FormatName(uint16_t code);
// The code of a named operation ("GetDeviceInfo", any case); 0 when unknown.
uint16_t OperationCode(std::string_view name);

}  // namespace ptpcore
