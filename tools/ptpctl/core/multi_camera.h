// Several cameras at once (--camera 0,2 or --camera all): a session and a
// thread per camera, files in a folder per camera. The threads are released
// together so that cameras triggered by the same command fire together.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/camera_selection.h"

namespace ptpctl {

struct CameraTarget {
  const ListedCamera* camera = nullptr;
  sdk::Session* session = nullptr;
  const sdk::DeviceInfo* info = nullptr;
  std::string label;      // the camera's name, numbered when several share it
  std::string subfolder;  // "" for a single camera, else a safe folder name per camera
  // Called once the camera is prepared, just before its first trigger: it
  // returns when every camera is ready, all at the same moment.
  std::function<void()> ready = [] {};
};

// Runs work for every selected camera. One camera runs on this thread with
// the command's own session; several get a thread each, started together
// once every session is open. Returns each camera's error ("" for none) in
// the order of the targets; throws only when no camera could be opened.
struct CameraOutcome {
  std::string label;
  std::string error;
  int status = 0;
};
std::vector<CameraOutcome> ForEachCamera(const std::function<void(CameraTarget&)>& work);

// Printing from camera threads: one line, or one streamed JSON record (one
// per line, printed at once), at a time.
void PrintLine(const std::string& line);
void PrintDocument(const nlohmann::json& document);

// Throws the first failure of the outcomes (when any) as a ToolError, after
// all have been printed in words.
void ReportOutcomes(const std::vector<CameraOutcome>& outcomes);

}  // namespace ptpctl
