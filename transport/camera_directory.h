// The cameras the transport can reach. Each kind of camera (the virtual
// one now, PTP/IP and USB later) is a source that lists its cameras and
// connects a link to one of them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link.h"
#include "ptpclass/records.h"

namespace brelm {

struct CameraDescriptor {
  ptpclass::CameraModelEntry entry{};
  // A link to the camera, or null with the transport result that says why
  // in *failure (left at its value, kLinkFailure, when nothing better is known).
  std::function<std::unique_ptr<Link>(int32_t* failure)> connect;
};

class CameraSource {
 public:
  virtual ~CameraSource() = default;
  virtual void List(std::vector<CameraDescriptor>* cameras) = 0;
};

// Every source's cameras, in source order.
std::vector<CameraDescriptor> ListCameras();
// The listed camera an entry names: by device path, else by name.
bool FindCamera(const ptpclass::CameraModelEntry& entry, CameraDescriptor* camera);

// Whether the entry names a camera by a USB device path.
bool NamesUsbCamera(const ptpclass::CameraModelEntry& entry);

// A UTF-16LE path into an entry's inline devicePath (pathForm 3).
void SetInlinePath(ptpclass::CameraModelEntry* entry, const std::u16string& path);

}  // namespace brelm
