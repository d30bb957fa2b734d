// One kind of camera the transport can reach (the virtual one, PTP/IP, USB):
// a source lists its cameras and connects a link to one of them. The camera
// directory holds the sources; a source knows nothing of the directory.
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

// A UTF-16LE path into an entry's inline devicePath (pathForm 3).
void SetInlinePath(ptpclass::CameraModelEntry* entry, const std::u16string& path);

}  // namespace brelm
