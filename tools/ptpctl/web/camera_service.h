// One camera as the page's server drives it: its open session, the lock that
// serialises every call to it (requests from any number of tabs, the live
// view and the event thread), the events it reports, and the images it
// makes, downloaded into the output folder as they arrive.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/camera_selection.h"
#include "core/recovery.h"
#include "core/tool_error.h"
#include "files/filename_template.h"
#include "web/event_log.h"
#include "web/live_view.h"

namespace ptpctl {

class CameraService {
 public:
  // Opens the session; throws a ToolError when the camera cannot be opened.
  // Files are named by pattern (relative to outputFolder), else as on the camera.
  CameraService(const sdk::Library& library, const ListedCamera& camera, std::string outputFolder,
                std::optional<FilenameTemplate> pattern = std::nullopt);
  ~CameraService();
  CameraService(const CameraService&) = delete;
  CameraService& operator=(const CameraService&) = delete;

  const std::string& name() const { return name_; }
  EventLog& log() { return log_; }
  LiveView& liveView() { return *liveView_; }
  // Rung for every new message and live-view frame.
  Doorbell& bell() { return bell_; }

  // Every call below throws a ToolError when the camera or a local file fails.
  nlohmann::json Summary();
  // One page of a folder's entries (parent 0: the top of the storage).
  nlohmann::json Folder(uint32_t storageId, uint32_t parent, size_t offset, size_t limit);
  nlohmann::json Object(uint32_t handle);
  std::vector<uint8_t> Thumbnail(uint32_t handle);
  // The object's file in the output folder, downloaded first when needed.
  std::string LocalCopy(uint32_t handle);
  void Delete(uint32_t handle);
  void Protect(uint32_t handle, bool protect);
  nlohmann::json Properties();
  // Sends a value in the camera's own form; returns the descriptor read back.
  nlohmann::json SetProperty(uint16_t code, const std::string& raw);
  void Capture();
  // "connected", "busy" (taking a picture), "reconnecting" or "gone": what
  // the camera really is, as the page shows it.
  std::string State() const;

 private:
  // A lost link is noted for the event thread, which reconnects; meanwhile
  // calls fail at once instead of waiting for a camera that is not there.
  template <typename Call>
  auto WithCamera(Call call) {
    if (link_ != Link::kUp) throw ToolError(kExitCameraError, link_ == Link::kGone ? kGoneMessage : kAwayMessage);
    std::lock_guard<std::mutex> lock(camera_);
    try {
      return call(*session_);
    } catch (const ToolError& e) {
      if (IsLinkLost(e.result())) LinkLost();
      throw;
    }
  }
  static constexpr const char* kAwayMessage = "the camera is not answering; reconnecting";
  static constexpr const char* kGoneMessage = "the camera stopped answering; switch it off and on";
  enum class Link { kUp, kLost, kReconnecting, kGone };
  void LinkLost();
  void SetLink(Link link);
  void Reconnect();
  // The watchdog's cheap look: new objects whose event never came, and a
  // camera that stopped answering.
  void LookForNewObjects();
  const sdk::ObjectInfo& InfoLocked(uint32_t handle);
  nlohmann::json ObjectJson(const sdk::ObjectInfo& info) const;
  std::string DownloadLocked(uint32_t handle);
  std::string LocalNameLocked(const sdk::ObjectInfo& info, int64_t captureTime);
  bool GrabFrame(std::vector<uint8_t>* jpeg, std::string* error);
  bool GrabFrameLocked(std::vector<uint8_t>* jpeg, std::string* error);
  void WatchEvents();
  void OnCameraEvent(const sdk::Event& event);
  void NewObject(uint32_t handle);
  // Downloads what the capture made when the camera named no new object.
  void FinishCapture(const char* outcome);
  void EndCapture(const char* outcome);

  ListedCamera camera_entry_;
  bool reconnect_ = true;
  std::atomic<Link> link_{Link::kUp};
  std::vector<uint32_t> knownHandles_;  // sorted; under camera_
  std::chrono::steady_clock::time_point nextLook_{};
  // When the page took the camera: an object the watchdog finds is a new
  // picture only when dated from then on (a camera that numbers a folder's
  // objects only once the folder is opened shows old ones as unknown).
  int64_t startedAt_ = 0;
  std::string name_;
  std::string outputFolder_;
  std::optional<FilenameTemplate> pattern_;
  std::mutex camera_;  // held for every call into the library
  std::unique_ptr<sdk::Session> session_;
  sdk::DeviceInfo device_;
  std::map<uint32_t, sdk::ObjectInfo> infos_;         // sdk::ObjectInfo read so far, under camera_
  std::map<uint32_t, std::string> localCopies_;  // handle -> file in the output folder, under camera_
  // Objects shown as new pictures in this session, under camera_: the event,
  // the capture's own listing and the watchdog's may each find one.
  std::set<uint32_t> announced_;
  uint64_t counter_ = 1;                         // %n, under camera_
  Doorbell bell_;
  EventLog log_{bell_};
  std::unique_ptr<LiveView> liveView_;
  std::string liveViewError_;  // the last one told to the page, under camera_

  // Capture state, under captureMutex_.
  std::mutex captureMutex_;
  bool capturing_ = false;
  bool captureAddedObject_ = false;
  std::chrono::steady_clock::time_point captureStarted_;
  std::vector<uint32_t> beforeCapture_;

  std::atomic<bool> stopping_{false};
  std::thread eventThread_;
};

}  // namespace ptpctl
