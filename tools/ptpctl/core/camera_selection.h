// Which of the listed cameras --camera names.
#pragma once

#include <string>
#include <vector>

#include "core/cameras.h"

namespace ptpctl {

// The selectors in --camera: comma-separated; "all" selects every camera.
std::vector<std::string> CameraSelectors(const std::string& option);
// The cameras they name, each once, in list order of the selectors.
std::vector<const ListedCamera*> SelectCameras(const std::vector<ListedCamera>& cameras,
                                               const std::string& option);

}  // namespace ptpctl
