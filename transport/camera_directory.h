// The cameras the transport can reach: those of every source (the virtual
// camera, PTP/IP, USB), in source order.
#pragma once

#include <vector>

#include "camera_source.h"
#include "ptpclass/records.h"

namespace brelm {

// Every source's cameras, in source order.
std::vector<CameraDescriptor> ListCameras();
// The listed camera an entry names: by device path, else by name.
bool FindCamera(const ptpclass::CameraModelEntry& entry, CameraDescriptor* camera);

// Whether the entry names a camera by a USB device path.
bool NamesUsbCamera(const ptpclass::CameraModelEntry& entry);

}  // namespace brelm
