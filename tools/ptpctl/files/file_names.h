// Local names for camera objects. A camera's file names are untrusted: they
// never choose a directory, climb out of one, pass for an option or carry what
// CleanText refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ptpctl {

// The names between slashes of a camera path, empty ones left out.
std::vector<std::string> PathComponents(const std::string& path);
// One safe path component from a camera's file name (sdk::SafeFileName, the
// one filter of local names); "object_<handle>" when nothing usable is left.
std::string SafeComponent(const std::string& cameraName, uint32_t handle);
// A camera path ("DCIM/100VIRT/IMG_0001.JPG") made of safe components.
std::string SafeRelativePath(const std::string& cameraPath, uint32_t handle);
// "IMG_0001.JPG" -> "IMG_0001_thumb.jpg" for a JPEG thumbnail.
std::string ThumbnailName(const std::string& localName, uint16_t thumbFormat);
// Joins a directory and a relative path.
std::string JoinPath(const std::string& directory, const std::string& relative);

}  // namespace ptpctl
