#include "core/camera_selection.h"

namespace ptpctl {

std::vector<std::string> CameraSelectors(const std::string& option) {
  std::vector<std::string> selectors;
  size_t at = 0;
  while (at <= option.size()) {
    size_t comma = option.find(',', at);
    if (comma == std::string::npos) comma = option.size();
    selectors.push_back(option.substr(at, comma - at));
    at = comma + 1;
  }
  return selectors;
}

std::vector<const ListedCamera*> SelectCameras(const std::vector<ListedCamera>& cameras,
                                               const std::string& option) {
  std::vector<const ListedCamera*> chosen;
  auto add = [&](const ListedCamera* c) {
    for (const ListedCamera* have : chosen)
      if (have == c) return;
    chosen.push_back(c);
  };
  for (const std::string& selector : CameraSelectors(option)) {
    if (selector == "all") {
      if (cameras.empty()) ChooseCamera(cameras, "");  // throws "no camera found"
      for (const ListedCamera& c : cameras) add(&c);
    } else {
      add(&ChooseCamera(cameras, selector));
    }
  }
  return chosen;
}

}  // namespace ptpctl
