// What a session's open asks of the property code (defined in props/), under
// the device lock the open holds.
#pragma once

#include <cstdint>

namespace ptpclass {

class CPTPClassImpl;

// Whether the camera stops a chunked read at once when the caller cancels:
// said by the capability word, else by the function map.
int32_t DetectStopAtOnce(CPTPClassImpl& impl, uint32_t device, uint32_t capabilityWord,
                         uint16_t* flag);

}  // namespace ptpclass
