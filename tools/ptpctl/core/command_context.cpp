#include "core/command_context.h"

#include <cstdlib>
#include <filesystem>

#include "host/console.h"
#include "host/process.h"
#include "core/camera_selection.h"
#include "core/lock_watch.h"
#include "core/tool_error.h"
#include "text/output.h"
#include "text/result_names.h"

namespace ptpctl {

CommandContext& Context() {
  static CommandContext context;
  return context;
}

const sdk::Library& CommandContext::Library() {
  if (library_) return *library_;
  // The transport reads its settings when it lists cameras, so these only
  // have to be in place before the first library call.
  if (options.virtualCamera) host::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "1");
  // The transport traces its links when this names a file.
  if (!options.trace.empty()) host::SetEnvironment("PTPCLASS_TRACE", options.trace);
  if (options.traceData) host::SetEnvironment("PTPCLASS_TRACE_DATA", "1");
  if (!options.profile.empty()) host::SetEnvironment("PTPCLASS_VIRTUAL_PROFILE", options.profile);
  if (!options.virtualStorage.empty()) {
    host::SetEnvironment("PTPCLASS_VIRTUAL_STORAGE", options.virtualStorage);
  }
  StartLockWatch(options.wait, options.json);
  // The build tree's layout first, then the installed one.
  const std::filesystem::path directory = sdk::Library::FindDirectory(
      options.libraryDir, "PTPCTL_LIBRARY_DIR", {PTPCTL_TREE_LIBRARY_DIR, PTPCTL_INSTALLED_LIBRARY_DIR});
  sdk::Result<sdk::Library> loaded = sdk::Library::Load(directory);
  if (!loaded) {
    // The wrapper's message names the file and the loader's reason.
    throw ToolError(kExitCameraError, loaded.message() + " (use --library-dir or PTPCTL_LIBRARY_DIR)");
  }
  library_ = new sdk::Library(std::move(*loaded));
  SetOpenPolicy(library_, options.wait, options.json);
  return *library_;
}

const std::vector<ListedCamera>& CommandContext::Cameras() {
  if (!cameras_) cameras_ = ListCameras(Library());
  return *cameras_;
}

const ListedCamera& CommandContext::Camera() {
  const std::vector<const ListedCamera*> chosen = SelectCameras(Cameras(), options.camera);
  if (chosen.size() != 1) {
    throw ToolError(kExitUsage, "this command works on one camera; capture, tether and get take several");
  }
  const ListedCamera& camera = *chosen.front();
  // "ptpip\\host:port": the address as the user gave it, for messages.
  const std::string prefix = "ptpip\\";
  if (camera.devicePath.rfind(prefix, 0) == 0) SetCameraAddress(camera.devicePath.substr(prefix.size()));
  return camera;
}

sdk::Session& CommandContext::OpenSession() {
  if (!session_) session_.emplace(OpenCameraSession(Library(), Camera()));
  return *session_;
}

const sdk::DeviceInfo& CommandContext::Info() {
  if (!info_) info_ = Take(OpenSession().GetDeviceInfo(), "reading the camera's sdk::DeviceInfo");
  return *info_;
}

void CommandContext::Close() {
  // A cancelled command still closes its session properly, even if that
  // means waiting for a camera another program holds meanwhile.
  FinishWaitsDespiteCancel();
  info_.reset();
  if (session_ && !session_->Close()) {
    // Once more: a failure of the moment passes, and a session left open
    // keeps the camera (and its event handler) to the end of the process.
    sdk::Result<void> again = session_->Close();
    session_.reset();
    Take(std::move(again), "closing the camera session");
  }
  session_.reset();
}

// A Windows console draws the bar only once asked to take its cursor sequences.
bool CommandContext::ShowProgress() const {
  return !options.quiet && StandardErrorIsTerminal() && host::EnableTerminalSequences(host::Stream::kError);
}

}  // namespace ptpctl
