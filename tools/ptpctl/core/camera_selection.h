// The attached cameras as the library lists them, and which of them --camera names.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/tool_error.h"

namespace ptpctl {

struct ListedCamera {
  sdk::Camera camera;
  std::string name;        // bounded copy of the entry's name
  std::string devicePath;  // decoded inline path; empty when none or by reference
  // The serial number from its DeviceInfo, read when a selector asks for it.
  mutable std::optional<std::string> serial;
};

std::vector<ListedCamera> ListCameras(const sdk::Library& library);

// selector: empty for the first camera, a number for that index in the list,
// "serial:S" for the camera whose serial number is S (each camera is opened
// to read it), else an exact device path, else a case-insensitive part of
// the name.
// Throws a ToolError when nothing matches (not found) or a part of a name
// matches several cameras (usage).
// How OpenCameraSession waits for a network camera serving another computer
// (--wait: seconds, < 0 for ever; quiet: no note on standard error), and the
// library that "serial:" selectors open cameras with. Set by the command
// context before the first camera is opened.
void SetOpenPolicy(const sdk::Library* library, double waitSeconds, bool quiet);

// A session on the camera whose events wait in a queue of its own.
sdk::Session OpenCameraSession(const sdk::Library& library, const ListedCamera& camera);
// The next event of a session OpenCameraSession opened, within timeout; false when none came.
bool NextEvent(sdk::Session& session, std::chrono::milliseconds timeout, sdk::Event* event);

// The camera's serial number ("" when it cannot be opened), read once.
const std::string& SerialNumberOf(const ListedCamera& camera);

const ListedCamera& ChooseCamera(const std::vector<ListedCamera>& cameras,
                                 const std::string& selector);

// The selectors in --camera: comma-separated; "all" selects every camera.
std::vector<std::string> CameraSelectors(const std::string& option);
// The cameras they name, each once, in list order of the selectors.
std::vector<const ListedCamera*> SelectCameras(const std::vector<ListedCamera>& cameras,
                                               const std::string& option);

}  // namespace ptpctl
