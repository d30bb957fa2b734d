#include "files/file_names.h"

#include "ptpclass/camera.hpp"

namespace ptpctl {

std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

std::string SafeComponent(const std::string& cameraName, uint32_t handle) {
  return ptpclass::sdk::SafeFileName(cameraName, "object_" + std::to_string(handle));
}

std::string SafeRelativePath(const std::string& cameraPath, uint32_t handle) {
  std::string out;
  for (const std::string& part : PathComponents(cameraPath)) {
    if (!out.empty()) out += '/';
    out += SafeComponent(part, handle);
  }
  return out.empty() ? SafeComponent("", handle) : out;
}

std::string ThumbnailName(const std::string& localName, uint16_t thumbFormat) {
  const size_t slash = localName.find_last_of('/');
  const size_t dot = localName.find_last_of('.');
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? localName.substr(0, dot)
                                                                              : localName;
  const char* extension = ".thumb";
  if (thumbFormat == 0x3801 || thumbFormat == 0x3808) extension = ".jpg";
  if (thumbFormat == 0x380B) extension = ".png";
  if (thumbFormat == 0x3804) extension = ".bmp";
  if (thumbFormat == 0x380D) extension = ".tif";
  return stem + "_thumb" + extension;
}

std::string JoinPath(const std::string& directory, const std::string& relative) {
  if (directory.empty() || directory == ".") return relative;
  return directory.back() == '/' ? directory + relative : directory + "/" + relative;
}

}  // namespace ptpctl
