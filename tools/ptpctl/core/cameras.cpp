/*
 * Turns the library's camera enumeration into a list of ListedCamera records and picks one of them
 * from a user's selector. ListCameras collects the entries through a callback that runs while
 * GetCameraModels is in progress, and ChooseCamera then searches the finished list without
 * touching the library. The choice is a reference into the caller's vector, so that vector has to
 * stay alive and unchanged while the choice is in use.
 */
#include "core/cameras.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/callback_adapter.h"
#include "ptpcore/utf16.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

constexpr uint32_t kEnumerationTag = 0x00010000;

// UTF-16LE, NUL-terminated within the field, to UTF-8.
std::string DecodeInlinePath(const uint8_t* field, size_t size) {
  // The size is in bytes and the converter takes 16-bit units, hence the halving: a field of 8
  // bytes is read as 4 units.
  return ptpcore::Utf16ToUtf8(ptpcore::Utf16FromLittleEndian(field, size / 2));
}

std::string Lower(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
  // of UTF-8 names can be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

std::vector<ListedCamera> ListCameras(ptpclass::CPTPClass* library) {
  std::vector<ListedCamera> cameras;
  CallbackAdapter callbacks;
  callbacks.onItem = [&](const uint8_t* data, uint32_t size) -> int32_t {
    ItemView item;
    // An entry larger than CameraModelEntry is accepted and its tail ignored; a smaller one is
    // skipped, because the copy below would read past its end.
    if (!ItemView::Parse(data, size, &item) || item.tag != kEnumerationTag || item.count < 1 ||
        item.elementSize < sizeof(ptpclass::CameraModelEntry)) {
      return 0;  // not an entry: skip it
    }
    ListedCamera camera;
    std::memcpy(&camera.entry, item.values, sizeof camera.entry);
    // The name may fill its field with no NUL at the end, so the length is bounded by the field
    // size.
    camera.name.assign(camera.entry.name, strnlen(camera.entry.name, sizeof camera.entry.name));
    if (camera.entry.pathForm == ptpclass::kPathInline) {
      camera.devicePath = DecodeInlinePath(camera.entry.devicePath, sizeof camera.entry.devicePath);
    }
    cameras.push_back(std::move(camera));
    return 0;
  };
  uint32_t count = 0;
  const int32_t r = library->GetCameraModels(&count, callbacks.Record());
  // This comes before the result check, so whatever Rethrow raises takes precedence over the plain
  // result code.
  callbacks.Rethrow();
  CheckResult(r, "listing the cameras");
  return cameras;
}

const ListedCamera& ChooseCamera(const std::vector<ListedCamera>& cameras,
                                 const std::string& selector) {
  if (cameras.empty()) {
    throw ToolError(kExitNotFound, "no camera found (is one attached and switched on? "
                                   "--virtual uses the built-in virtual camera)");
  }
  if (selector.empty()) return cameras.front();
  // At most five digits count as an index, which also keeps stoul from overflowing. "12345" is an
  // index, while "123456" goes on to the path and name comparisons. A short number is not tried as
  // part of a name: "7" with two cameras listed throws here even if a name contains a 7.
  if (std::all_of(selector.begin(), selector.end(), [](unsigned char c) { return std::isdigit(c); }) &&
      selector.size() < 6) {
    const size_t index = std::stoul(selector);
    if (index < cameras.size()) return cameras[index];
    throw ToolError(kExitNotFound, "no camera with index " + selector + " (" +
                                       std::to_string(cameras.size()) + " listed)");
  }
  for (const ListedCamera& c : cameras)
    if (!c.devicePath.empty() && c.devicePath == selector) return c;
  const std::string wanted = Lower(selector);
  // Positions are kept rather than references, so that the message for several matches can print
  // the index the user may give instead.
  std::vector<size_t> matches;
  for (size_t i = 0; i < cameras.size(); ++i)
    if (Lower(cameras[i].name).find(wanted) != std::string::npos) matches.push_back(i);
  if (matches.empty()) throw ToolError(kExitNotFound, "no camera matches \"" + selector + "\" (see ptpctl list)");
  if (matches.size() > 1) {
    // Taking the first of several could act on the wrong camera.
    std::string list;
    for (size_t i : matches) {
      list += "; " + std::to_string(i) + " " + cameras[i].name;
      if (!cameras[i].devicePath.empty()) list += " (" + cameras[i].devicePath + ")";
    }
    throw ToolError(kExitUsage, "\"" + selector + "\" matches " + std::to_string(matches.size()) +
                                    " cameras" + list + "; give its index or device path");
  }
  return cameras[matches.front()];
}

}  // namespace ptpctl
