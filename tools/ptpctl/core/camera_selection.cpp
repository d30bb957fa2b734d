/*
 * Lists the attached cameras, works out which of them a --camera option names, and opens sessions
 * on them. SelectCameras splits the option and hands each selector other than "all" to
 * ChooseCamera, which tries serial number, index, device path and part of the name in that order.
 * Only serial selectors open cameras here, through SerialNumberOf and OpenCameraSession, so
 * SetOpenPolicy has to run first to supply the library and the waiting time. Chosen cameras are
 * returned as references or pointers into the caller's list, which must stay alive and unchanged
 * while they are used.
 */
#include "core/camera_selection.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <thread>

#include "core/cancel.h"
#include "core/tool_error.h"
#include "ptpcore/utf16.h"

namespace ptpctl {
namespace {

// UTF-16LE, NUL-terminated within the field, to UTF-8.
std::string DecodeInlinePath(const uint8_t* field, size_t size) {
  // The size is in bytes, while the decoder is given a count of two-byte units.
  return ptpcore::Utf16ToUtf8(ptpcore::Utf16FromLittleEndian(field, size / 2));
}

std::string Lower(std::string s) {
  // Takes unsigned char because std::tolower is undefined for negative values other than EOF,
  // which bytes above 0x7F can become as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Shared by every open in the process. Until SetOpenPolicy runs, waiting has no limit and serial
// numbers read as empty.
const sdk::Library* openLibrary = nullptr;
double openWaitSeconds = -1;
bool openQuietly = false;

}  // namespace

void SetOpenPolicy(const sdk::Library* library, double waitSeconds, bool quiet) {
  openLibrary = library;
  openWaitSeconds = waitSeconds;
  openQuietly = quiet;
}

std::vector<ListedCamera> ListCameras(const sdk::Library& library) {
  std::vector<ListedCamera> cameras;
  for (sdk::Camera& camera : Take(library.Cameras(), "listing the cameras")) {
    ListedCamera listed{camera, camera.name(), ""};
    if (camera.entry.pathForm == ptpclass::kPathInline) {
      listed.devicePath = DecodeInlinePath(camera.entry.devicePath, sizeof camera.entry.devicePath);
    }
    cameras.push_back(std::move(listed));
  }
  return cameras;
}

sdk::Session OpenCameraSession(const sdk::Library& library, const ListedCamera& camera) {
  // A network camera serving another initiator is waited for as a local
  // camera's lock is: within --wait, asking again with growing pauses.
  const double waitSeconds = openWaitSeconds;
  // With a negative wait this moment already lies in the past, so each later use first tests
  // waitSeconds >= 0.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(waitSeconds * 1000));
  auto pause = std::chrono::milliseconds(250);
  bool told = false;
  sdk::Result<sdk::Session> opened = library.OpenQueued(camera.camera);
  // Only a busy camera is asked again; any other failure, or a cancel, leaves the loop with the
  // last result, which goes to Take.
  while (!opened && opened.code() == ptpclass::kTransportCameraBusy && !CancelRequested()) {
    const auto now = std::chrono::steady_clock::now();
    if (waitSeconds >= 0 && now >= giveUp) break;
    if (!told && !openQuietly) {
      std::cerr << "ptpctl: " << camera.name << " is busy with another computer; waiting"
                << (waitSeconds >= 0 ? " up to " + std::to_string(int64_t(waitSeconds)) + " s" : std::string())
                << " (Ctrl-C stops)\n";
      told = true;
    }
    auto sleep = pause;
    // Cut to the time left, so the last attempt falls near the deadline. With a wait of 1 s and
    // instant answers, the pauses are 250, 500 and 250 ms.
    if (waitSeconds >= 0) sleep = std::min(sleep, std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - now));
    std::this_thread::sleep_for(sleep);
    pause = std::min(pause * 2, std::chrono::milliseconds(5000));
    opened = library.OpenQueued(camera.camera);
  }
  sdk::Session session = Take(std::move(opened), "opening a session on the camera");
  if (!session.isOpen()) throw ToolError(kExitCameraError, "the camera opened without a device handle");
  return session;
}

// Leaves *event untouched when the timeout passes without an event.
bool NextEvent(sdk::Session& session, std::chrono::milliseconds timeout, sdk::Event* event) {
  const std::optional<sdk::Event> next = session.events()->Wait(timeout);
  if (next) *event = *next;
  return next.has_value();
}

const std::string& SerialNumberOf(const ListedCamera& camera) {
  if (!camera.serial) {
    // Stored before the camera is opened, so one that fails is remembered as having an empty
    // serial number and is not opened again for the next selector.
    camera.serial = std::string();
    try {
      if (openLibrary == nullptr) return *camera.serial;
      sdk::Session session = OpenCameraSession(*openLibrary, camera);
      if (sdk::Result<sdk::DeviceInfo> info = session.GetDeviceInfo()) camera.serial = info->serialNumber;
    } catch (const ToolError& e) {
      // A cancel has to end the whole search; other errors only leave this camera without a serial
      // number, so that the remaining ones can still be compared.
      if (e.status() == kExitCancelled) throw;
    }
  }
  return *camera.serial;
}

const ListedCamera& ChooseCamera(const std::vector<ListedCamera>& cameras,
                                 const std::string& selector) {
  if (cameras.empty()) {
    throw ToolError(kExitNotFound, "no camera found (is one attached and switched on? "
                                   "--virtual uses the built-in virtual camera)");
  }
  if (selector.empty()) return cameras.front();
  const std::string serialPrefix = "serial:";
  if (selector.rfind(serialPrefix, 0) == 0) {
    const std::string wanted = selector.substr(serialPrefix.size());
    for (const ListedCamera& c : cameras)
      if (SerialNumberOf(c) == wanted) return c;
    throw ToolError(kExitNotFound, "no camera has serial number \"" + wanted + "\" (ptpctl summary shows it)");
  }
  // Five digits at most keep std::stoul from overflowing; a longer number is tried as a path or
  // name instead. The empty selector, for which all_of is true, has already returned above. A
  // short number is always an index: "7" with three cameras is an error, not a search for names
  // containing 7.
  if (std::all_of(selector.begin(), selector.end(), [](unsigned char c) { return std::isdigit(c); }) &&
      selector.size() < 6) {
    const size_t index = std::stoul(selector);
    if (index < cameras.size()) return cameras[index];
    throw ToolError(kExitNotFound, "no camera with index " + selector + " (" +
                                       std::to_string(cameras.size()) + " listed)");
  }
  // An exact path wins over names, so it still works when several cameras share one name.
  for (const ListedCamera& c : cameras)
    if (!c.devicePath.empty() && c.devicePath == selector) return c;
  const std::string wanted = Lower(selector);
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

std::vector<std::string> CameraSelectors(const std::string& option) {
  std::vector<std::string> selectors;
  size_t at = 0;
  // Using <= lets an empty option yield one empty selector, which ChooseCamera takes as the first
  // camera. Likewise "0," gives "0" and "".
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
  // Duplicates are recognised by address, and the first mention sets the position: with three
  // cameras, "1,all" gives 1, 0, 2.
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
