// The attached cameras as the library lists them, and the choice of one.
#pragma once

#include <string>
#include <vector>

#include "ptpclass/cptpclass.h"

namespace ptpctl {

struct ListedCamera {
  ptpclass::CameraModelEntry entry{};
  std::string name;        // bounded copy of entry.name
  std::string devicePath;  // decoded inline path; empty when none or by reference
};

std::vector<ListedCamera> ListCameras(ptpclass::CPTPClass* library);

// selector: empty for the first camera, a number for that index in the list,
// else an exact device path, else a case-insensitive part of the name.
// Throws a ToolError when nothing matches (not found) or a part of a name
// matches several cameras (usage).
const ListedCamera& ChooseCamera(const std::vector<ListedCamera>& cameras,
                                 const std::string& selector);

}  // namespace ptpctl
