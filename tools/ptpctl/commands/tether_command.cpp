// tether: download every new picture as the camera takes it, optionally
// shooting from here (once, N frames, or a time-lapse) on every selected
// camera at once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/cancel.h"
#include "core/command_context.h"
#include "commands/commands.h"
#include "files/download_history.h"
#include "files/file_names.h"
#include "files/filename_template.h"
#include "features/hook_runner.h"
#include "core/multi_camera.h"
#include "features/object_filter.h"
#include "files/object_saver.h"
#include "text/output.h"
#include "text/result_names.h"
#include "features/timelapse.h"
#include "core/recovery.h"
#include "core/tool_error.h"
#include "ptpcore/event_codes.h"
#include "ptpcore/format_codes.h"
#include "ptpcore/response_codes.h"

namespace ptpctl {
namespace {

constexpr auto kFirstBusyWait = std::chrono::milliseconds(100);
constexpr auto kLongestBusyWait = std::chrono::milliseconds(2000);
// Start objects whose keys are read per idle moment, for telling old from new after a reconnect.
constexpr size_t kStartKeysPerStep = 8;
// After the last frame, how long the camera may take to announce its files.
constexpr auto kSettleTime = std::chrono::seconds(10);

struct TetherOptions {
  std::string directory = ".";
  std::string filename;
  bool capture = false;
  double interval = 0;
  uint32_t frames = 0;
  std::string duration;
  bool noKeep = false;
  bool overwrite = false;
  bool thumbnail = false;
  std::string hook;
  bool noDownload = false;
  std::string only;
  bool onlyNew = false;
  double poll = 1;
  double busyWait = 10;
};

// What every camera's run shares: the parsed options and the moment the
// schedule starts, taken by whichever camera thread gets there first.
struct Plan {
  const TetherOptions& options;
  std::optional<FilenameTemplate> filename;
  std::optional<Hook> hook;
  ObjectFilter filter;
  bool shoot = false;
  uint32_t frames = 0;  // 0: no end
  std::chrono::nanoseconds interval{0};
  std::optional<SteadyTime> deadline;
  std::once_flag startOnce;
  SteadyTime start;
};

std::string Iso(int64_t seconds) {
  const nlohmann::json j = TimeJson(int32_t(seconds));
  return j.is_string() ? j.get<std::string>() : std::string();
}

// A moment on the steady clock as wall-clock seconds, for reports.
int64_t WallSeconds(SteadyTime when) {
  const auto ago = std::chrono::steady_clock::now() - when;
  return std::chrono::duration_cast<std::chrono::seconds>(
             (std::chrono::system_clock::now() - ago).time_since_epoch())
      .count();
}

class TetherRun {
 public:
  TetherRun(CameraTarget& target, Plan& plan) : t_(target), plan_(plan) {}

  nlohmann::json Run() {
    sdk::Session& session = *t_.session;
    for (uint32_t h : Take(session.ObjectHandles(0xFFFFFFFF), "listing the camera's objects")) known_.insert(h);
    wallStart_ = std::time(nullptr);
    if (reconnect_) startUnread_.assign(known_.begin(), known_.end());
    sdk::Event stale;
    while (NextEvent(session, std::chrono::milliseconds(0), &stale)) {
    }
    if (plan_.options.onlyNew) {
      history_.emplace(DownloadHistory::PathFor(t_.info->model, t_.info->serialNumber, t_.camera->devicePath));
    }
    t_.ready();
    std::call_once(plan_.startOnce, [this] { plan_.start = std::chrono::steady_clock::now(); });
    if (plan_.shoot) schedule_.emplace(plan_.start, plan_.interval, plan_.frames);
    Say({{"event", "started"}}, "waiting for new pictures" + std::string(plan_.shoot ? " and shooting" : "") +
                                    "; Ctrl-C stops");

    nextPoll_ = std::chrono::steady_clock::now();
    while (!CancelRequested()) {
      try {
        if (!Step()) break;
      } catch (const ToolError& e) {
        if (!reconnect_ || !IsLinkLost(e.result())) throw;
        try {
          Recover(e);
        } catch (const ToolError& gone) {
          if (gone.status() != kExitCameraGone) throw;
          gone_ = true;  // the message is the command's own, told once at its end
          if (Context().options.json) Say({{"event", "gone"}, {"error", ErrorJson(gone)}}, gone.what());
          break;
        }
      }
    }
    ReportLostFrames();
    if (!Context().options.json) {
      std::string done = std::to_string(downloaded_) + " downloaded";
      if (plan_.shoot) done += ", " + std::to_string(framesShot_) + " frame(s) shot, " + std::to_string(lateFrames_) + " late";
      if (missedFrames_) done += ", " + std::to_string(missedFrames_) + " missed";
      if (lostFrames_) done += ", " + std::to_string(lostFrames_) + " shot but not downloaded";
      if (reconnector_.reconnects()) done += ", " + std::to_string(reconnector_.reconnects()) + " reconnect(s)";
      const uint32_t failed = failedFrames_ + failedFiles_ + failedHooks_;
      if (failed) done += ", " + std::to_string(failed) + " failed";
      PrintLine(Prefix() + "done: " + done);
    }
    return {{"camera", t_.label}, {"downloaded", downloaded_}, {"frames", framesShot_},
            {"lateFrames", lateFrames_}, {"failedFrames", failedFrames_}, {"failedFiles", failedFiles_}, {"failedHooks", failedHooks_},
            {"missedFrames", missedFrames_}, {"lostFrames", lostFrames_}, {"reconnects", reconnector_.reconnects()},
            {"gone", gone_}};
  }

  // One turn of the loop; false once the run is over.
  bool Step() {
    sdk::Session& session = *t_.session;
    auto now = std::chrono::steady_clock::now();
    if (plan_.deadline && now >= *plan_.deadline) {
      // Files taken just before the end still come along.
      PollObjectList();
      HandlePending();
      return false;
    }
    if (schedule_ && !schedule_->Finished() && now >= schedule_->NextDue()) {
      Shoot(schedule_->Take(now));
      if (schedule_->Finished()) settleUntil_ = std::chrono::steady_clock::now() + kSettleTime;
      return true;
    }
    if (now >= nextPoll_) {
      PollObjectList();
      nextPoll_ = now + std::chrono::milliseconds(int64_t(plan_.options.poll * 1000));
    }
    HandlePending();
    if (settleUntil_ && (awaiting_.empty() || now >= *settleUntil_)) {
      // Whatever the camera added without telling is found by one last look.
      PollObjectList();
      HandlePending();
      return false;
    }
    ReadStartKeys();
    SteadyTime wake = nextPoll_;
    if (schedule_ && !schedule_->Finished()) wake = std::min(wake, schedule_->NextDue());
    if (plan_.deadline) wake = std::min(wake, *plan_.deadline);
    const auto wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(wake - now),
                                 std::chrono::milliseconds(0), std::chrono::milliseconds(100));
    sdk::Event e;
    if (NextEvent(session, wait, &e)) OnEvent(e);
    return true;
  }

  bool gone() const { return gone_; }

  uint32_t failures() const { return failedFrames_ + failedFiles_ + failedHooks_ + missedFrames_ + lostFrames_; }

 private:
  // The session is gone: reopen the camera, find what it took meanwhile, and
  // pass over the frames that fell in the gap.
  void Recover(const ToolError& why) {
    Warn("the camera stopped answering (" + std::string(why.what()) + "); reconnecting");
    reconnector_.Reconnect(why.what(), [this](uint32_t attempt, std::chrono::milliseconds wait) {
      Say({{"event", "reconnecting"}, {"attempt", attempt}, {"waitMs", wait.count()}},
          "reconnecting (attempt " + std::to_string(attempt) + ")");
    });
    Say({{"event", "reconnected"}}, "reconnected");
    Resync();
    if (schedule_) {
      for (const FrameReport& f : schedule_->SkipMissed(std::chrono::steady_clock::now())) {
        ++missedFrames_;
        const std::string due = Iso(WallSeconds(f.due));
        Fail({{"event", "frameMissed"}, {"frame", f.frame + 1}, {"due", due}},
             "frame " + std::to_string(f.frame + 1) + " (due " + due + ") was missed: the camera was away");
      }
    }
    nextPoll_ = std::chrono::steady_clock::now();
  }

  // Handles may be new in the new session: objects are told apart by their
  // keys (path, size, time) instead.
  void Resync() {
    known_.clear();
    pending_.clear();
    folders_.clear();
    if (!startUnread_.empty()) startKeysIncomplete_ = true;
    startUnread_.clear();
    for (uint32_t h : Take(t_.session->ObjectHandles(0xFFFFFFFF), "listing the camera's objects")) {
      const sdk::ObjectInfo o = ReadInfo(h);
      if (o.record.ObjectFormat == ptpcore::fmt::kAssociation) {
        known_.insert(h);
        continue;
      }
      const ObjectKey key = KeyOf(o);
      const bool old = handledKeys_.count(key) || startKeys_.count(key) ||
                       (startKeysIncomplete_ && key.captureTime < wallStart_);
      if (old) known_.insert(h);
      else Queue(h);
    }
  }

  // A few keys of the objects there at the start, while the loop is idle.
  void ReadStartKeys() {
    for (size_t n = 0; n < kStartKeysPerStep && !startUnread_.empty(); ++n) {
      const uint32_t h = startUnread_.back();
      startUnread_.pop_back();
      const sdk::ObjectInfo o = ReadInfo(h);
      if (o.record.ObjectFormat != ptpcore::fmt::kAssociation) startKeys_.insert(KeyOf(o));
    }
  }

  sdk::ObjectInfo ReadInfo(uint32_t handle) {
    return Take(sdk::RetryBusy(BusyRetry(Prefix()), [&] { return t_.session->GetObjectInfo(handle); }),
                "reading the information of object " + std::to_string(handle));
  }

  ObjectKey KeyOf(const sdk::ObjectInfo& o) {
    const std::string folder = FolderOf(o.record.ParentObject);
    const std::string source = folder.empty() ? o.filename() : folder + "/" + o.filename();
    return {source, o.record.ObjectCompressedSize,
            ObjectTime(o.record.captureTime, o.record.modificationTime, std::time(nullptr))};
  }

  // Frames shot whose file never came: named, and failures of the run.
  void ReportLostFrames() {
    for (uint32_t frame : awaiting_) {
      ++lostFrames_;
      Fail({{"event", "frameLost"}, {"frame", frame}},
           "frame " + std::to_string(frame) + " was shot but no file came from the camera");
    }
    awaiting_.clear();
  }

  void OnEvent(const sdk::Event& e) {
    if (!e.fromCamera()) return;
    if (e.code() == ptpcore::ev::kObjectAdded && !known_.count(e.value1)) Queue(e.value1);
    if (e.code() == ptpcore::ev::kCaptureComplete) ++captureCompleted_;
  }

  void Queue(uint32_t handle) {
    if (std::find(pending_.begin(), pending_.end(), handle) == pending_.end()) pending_.push_back(handle);
  }

  void PollObjectList() {
    std::vector<uint32_t> handles;
    try {
      handles = Take(t_.session->ObjectHandles(0xFFFFFFFF), "listing the camera's objects");
    } catch (const ToolError& e) {
      if (sdk::IsBusy(e.result())) return;  // the camera is busy writing: look again next time
      throw;
    }
    for (uint32_t h : handles)
      if (!known_.count(h)) Queue(h);
  }

  void HandlePending() {
    while (!pending_.empty() && !CancelRequested()) {
      const uint32_t handle = pending_.front();
      pending_.erase(pending_.begin());
      known_.insert(handle);
      HandleObject(handle);
    }
  }

  // "DCIM/100VIRT" for an object's parent, read once per folder.
  std::string FolderOf(uint32_t parent) {
    return CameraFolderPath(parent, [this](uint32_t folder) {
      auto it = folders_.find(folder);
      if (it == folders_.end()) {
        const sdk::ObjectInfo o = Take(t_.session->GetObjectInfo(folder), "reading the information of object " + std::to_string(folder));
        it = folders_.emplace(folder, std::make_pair(o.filename(), uint32_t(o.record.ParentObject))).first;
      }
      return it->second;
    });
  }

  void HandleObject(uint32_t handle) {
    std::optional<sdk::ObjectInfo> info;
    // A camera still writing the file may refuse for a moment: asked again.
    try {
      info = ReadInfo(handle);
    } catch (const ToolError& e) {
      if (IsLinkLost(e.result()) || e.status() == kExitCancelled) throw;
      ++failedFiles_;
      Fail({{"event", "failed"}, {"handle", handle}, {"error", ErrorJson(e)}},
           "object #" + std::to_string(handle) + ": " + e.what());
      return;
    }
    const sdk::ObjectInfo& o = *info;
    if (o.record.ObjectFormat == ptpcore::fmt::kAssociation) return;
    const ObjectKey key = KeyOf(o);
    const std::string folder = FolderOf(o.record.ParentObject);
    const std::string& source = key.cameraPath;
    const int64_t when = key.captureTime;
    if (handledKeys_.count(key)) return;  // handled before a reconnect gave it a new handle
    handledKeys_.insert(key);
    // This file is the one the oldest frame still waiting produced.
    std::optional<uint32_t> frame;
    if (!awaiting_.empty()) {
      frame = awaiting_.front();
      awaiting_.pop_front();
    }
    nlohmann::json j = {{"handle", handle}, {"source", source}, {"size", uint32_t(o.record.ObjectCompressedSize)},
                        {"captureTime", Iso(when)}};
    if (!plan_.filter.Accepts(o)) {
      j["event"] = "skipped";
      j["reason"] = "filtered";
      Say(j, "skipped " + Printable(source) + " (not in --only)");
      return;
    }
    if (history_ && history_->Contains(key)) {
      j["event"] = "skipped";
      j["reason"] = "downloaded before";
      Say(j, "skipped " + Printable(source) + " (downloaded before)");
      return;
    }
    HookEvent hook{plan_.options.noDownload ? "new-object" : "download", "", source, t_.label,
                   o.record.ObjectCompressedSize, when, handle};
    if (plan_.options.noDownload) {
      j["event"] = "newObject";
      Say(j, "new " + Printable(source) + "  " + HumanSize(o.record.ObjectCompressedSize));
    } else {
      FilenameFields fields{t_.label, t_.info->model, t_.info->manufacturer, t_.info->serialNumber, folder,
                            o.filename(), when, counter_, handle};
      const std::string name =
          plan_.filename ? plan_.filename->Expand(fields) : SafeComponent(o.filename(), handle);
      std::string target = name[0] == '/' ? name : JoinPath(JoinPath(plan_.options.directory, t_.subfolder), name);
      SaveOptions save;
      save.overwrite = plan_.options.overwrite;
      save.durable = plan_.options.noKeep;
      SavedFile saved;
      try {
        saved = SaveObject(*t_.session, *t_.info, o, target, when, save);
      } catch (const ToolError& e) {
        if (e.status() == kExitCancelled) throw;
        if (IsLinkLost(e.result())) {
          // Fetched again once the camera is back.
          handledKeys_.erase(key);
          if (frame) awaiting_.push_front(*frame);
          throw;
        }
        ++failedFiles_;
        j["event"] = "failed";
        j["error"] = ErrorJson(e);
        Fail(j, e.what());
        return;  // never deleted: the local copy is not there
      }
      ++counter_;
      ++downloaded_;
      hook.localPath = saved.path;
      j["event"] = "downloaded";
      j["target"] = saved.path;
      j["size"] = saved.bytes;
      Say(j, Printable(source) + " -> " + Printable(saved.path) + "  " + HumanSize(saved.bytes));
      if (plan_.options.thumbnail) SaveThumbnail(o, saved.path, source, when);
      if (history_) history_->Add(key);
      if (plan_.options.noKeep) Delete(handle, source);
    }
    if (plan_.hook) RunHook(hook);
  }

  // Beside the file; an object without a thumbnail is only mentioned.
  void SaveThumbnail(const sdk::ObjectInfo& o, const std::string& local, const std::string& source, int64_t when) {
    const uint16_t format = o.record.ThumbFormat;
    nlohmann::json j = {{"handle", o.handle}, {"source", source}};
    if (format == 0 || format == 0x3000 || o.record.ThumbCompressedSize == 0) {
      j["event"] = "skipped";
      j["reason"] = "no thumbnail";
      Say(j, "  (" + Printable(source) + " has no thumbnail)");
      return;
    }
    SaveOptions save;
    save.overwrite = plan_.options.overwrite;
    save.thumbnail = true;
    try {
      const SavedFile thumb = SaveObject(*t_.session, *t_.info, o, ThumbnailName(local, format), when, save);
      j["event"] = "thumbnail";
      j["target"] = thumb.path;
      j["size"] = thumb.bytes;
      Say(j, "  thumbnail -> " + Printable(thumb.path) + "  " + HumanSize(thumb.bytes));
    } catch (const ToolError& e) {
      if (e.status() == kExitCancelled) throw;
      ++failedFiles_;
      j["event"] = "failed";
      j["error"] = ErrorJson(e);
      Fail(j, e.what());
    }
  }

  void Delete(uint32_t handle, const std::string& source) {
    const int32_t r = t_.session->Delete(handle).code();
    if (r == 0) {
      Say({{"event", "deleted"}, {"handle", handle}, {"source", source}}, "deleted " + Printable(source) + " on the camera");
    } else {
      const ToolError e(kExitCameraError,
                        "deleting " + source + " on the camera failed: " + DescribeResult(r) + "; the local copy is kept", r);
      Fail({{"event", "failed"}, {"handle", handle}, {"source", source}, {"error", ErrorJson(e)}}, e.what());
    }
  }

  void RunHook(const HookEvent& event) {
    int error = 0;
    const int status = plan_.hook->Run(event, &error);
    nlohmann::json j = {{"event", "hook"}, {"source", event.cameraPath}, {"status", status}};
    if (status != 0) ++failedHooks_;
    if (status == -1) {
      Fail(j, "--hook: cannot run " + plan_.hook->program() + ": " + std::strerror(error));
    } else if (status != 0) {
      Fail(j, "--hook " + plan_.hook->program() + " ended with status " + std::to_string(status) + " for " +
                  Printable(event.cameraPath));
    }
  }

  void Shoot(const FrameReport& frame) {
    nlohmann::json j = {{"event", "frame"}, {"frame", frame.frame + 1}, {"late", frame.isLate},
                        {"lateMs", frame.late.count()}};
    if (frame.isLate) {
      ++lateFrames_;
      Warn("frame " + std::to_string(frame.frame + 1) + " is " + std::to_string(frame.late.count()) +
           " ms late (the previous frame took longer than the interval)");
    }
    const auto giveUp = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(int64_t(plan_.options.busyWait * 1000));
    int busy = 0;
    int32_t r;
    auto pause = kFirstBusyWait;
    while (true) {
      r = t_.session->Capture().code();
      const auto now = std::chrono::steady_clock::now();
      if (!sdk::IsBusy(r) || now >= giveUp || CancelRequested()) break;
      // A busy camera (still writing, focusing) takes the next attempt, a
      // little later each time.
      ++busy;
      const auto sleep = std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - now));
      if (Context().options.verbose) {
        Warn("frame " + std::to_string(frame.frame + 1) + ": the camera is busy; asking again in " +
             std::to_string(sleep.count()) + " ms (retry " + std::to_string(busy) + ")");
      }
      std::this_thread::sleep_for(sleep);
      pause = std::min(pause * 2, kLongestBusyWait);
    }
    if (busy) j["busyRetries"] = busy;
    if (IsLinkLost(r)) {
      ++missedFrames_;
      const std::string due = Iso(WallSeconds(frame.due));
      Fail({{"event", "frameMissed"}, {"frame", frame.frame + 1}, {"due", due}},
           "frame " + std::to_string(frame.frame + 1) + " (due " + due + ") was missed: the camera was lost");
      throw ToolError(kExitCameraError, "capturing failed: " + DescribeResult(r), r);
    }
    if (r != 0) {
      ++failedFrames_;
      const ToolError e(kExitCameraError, "frame " + std::to_string(frame.frame + 1) + ": capturing failed: " +
                                              DescribeResult(r) + (busy ? " (after " + std::to_string(busy) + " tries)" : ""),
                        r);
      j["event"] = "captureFailed";
      j["error"] = ErrorJson(e);
      Fail(j, e.what());
      return;
    }
    ++framesShot_;
    awaiting_.push_back(frame.frame + 1);
    Say(j, "frame " + std::to_string(frame.frame + 1) + (plan_.frames ? " of " + std::to_string(plan_.frames) : "") +
               " shot");
  }

  void Say(nlohmann::json j, const std::string& text) {
    if (Context().options.json) {
      j["camera"] = t_.label;
      PrintDocument(j);
    } else {
      PrintLine(Prefix() + text);
    }
  }
  void Fail(nlohmann::json j, const std::string& text) {
    if (Context().options.json) Say(std::move(j), text);
    Warn(text);
  }
  void Warn(const std::string& text) {
    std::lock_guard<std::mutex> lock(WarnMutex());
    std::cerr << "ptpctl: " << Prefix() << text << '\n';
  }
  static std::mutex& WarnMutex() {
    static std::mutex m;
    return m;
  }
  std::string Prefix() const { return t_.subfolder.empty() ? "" : "[" + Printable(t_.label) + "] "; }

  CameraTarget& t_;
  Plan& plan_;
  std::set<uint32_t> known_;
  std::vector<uint32_t> pending_;
  std::map<uint32_t, std::pair<std::string, uint32_t>> folders_;
  std::optional<DownloadHistory> history_;
  uint64_t counter_ = 1;
  uint32_t downloaded_ = 0, framesShot_ = 0, lateFrames_ = 0, failedFrames_ = 0, failedFiles_ = 0, failedHooks_ = 0;
  uint32_t captureCompleted_ = 0;
  uint32_t missedFrames_ = 0, lostFrames_ = 0;
  bool reconnect_ = ReconnectWanted(true);
  bool gone_ = false;
  Reconnector reconnector_{t_};
  std::optional<FrameSchedule> schedule_;
  SteadyTime nextPoll_;
  std::optional<SteadyTime> settleUntil_;
  std::deque<uint32_t> awaiting_;          // frames shot (1-based) whose file has not come yet
  std::set<ObjectKey> handledKeys_;        // every object this run handled
  std::set<ObjectKey> startKeys_;          // objects there at the start, as far as read
  std::vector<uint32_t> startUnread_;      // start objects whose keys are not read yet
  bool startKeysIncomplete_ = false;       // a reconnect came before they all were
  int64_t wallStart_ = 0;
};

void Run(const TetherOptions& options) {
  Plan plan{options};
  if (!options.filename.empty()) plan.filename.emplace(options.filename);
  if (!options.hook.empty()) plan.hook.emplace(options.hook);
  if (!options.only.empty()) plan.filter = ObjectFilter(options.only);
  if (options.noDownload && options.noKeep) throw ToolError(kExitUsage, "--no-keep needs the download (drop --no-download)");
  plan.shoot = options.capture || options.interval > 0 || options.frames > 0;
  plan.frames = options.frames ? options.frames : options.interval > 0 ? 0 : 1;
  plan.interval = std::chrono::nanoseconds(int64_t(std::llround(options.interval * 1e9)));
  if (!options.duration.empty()) {
    plan.deadline = std::chrono::steady_clock::now() + ParseDuration(options.duration, "--for");
  }
  std::mutex summaryMutex;
  nlohmann::json summaries = nlohmann::json::array();
  uint32_t failures = 0, gone = 0;
  const std::vector<CameraOutcome> outcomes = ForEachCamera([&](CameraTarget& target) {
    TetherRun run(target, plan);
    nlohmann::json summary = run.Run();
    std::lock_guard<std::mutex> lock(summaryMutex);
    summaries.push_back(summary);
    failures += run.failures();
    gone += run.gone();
  });
  if (Context().options.json) PrintDocument({{"event", "finished"}, {"cameras", summaries}});
  ReportOutcomes(outcomes);
  if (CancelRequested()) return;  // Ctrl-C is how a tether ends
  if (gone) throw ToolError(kExitCameraGone, "the camera stopped answering; switch it off and on", ptpclass::kCameraGone);
  if (failures) {
    throw ToolError(kExitCameraError,
                    std::to_string(failures) + " frame(s), file(s) or hook run(s) failed or were missed (see above)");
  }
}

}  // namespace

void AddTetherCommand(CLI::App& app) {
  auto options = std::make_shared<TetherOptions>();
  CLI::App* tether = app.add_subcommand(
      "tether", "Download each new picture as the camera takes it; with --capture, also shoot from here");
  tether->add_option("--output,-o", options->directory, "Folder to download into (default: the current one)");
  tether->add_option("--filename", options->filename, kFilenameHelp);
  tether->add_flag("--capture", options->capture, "Shoot from the computer (once, or --frames/--interval)");
  tether->add_option("--interval", options->interval, "Time-lapse: seconds between frames (implies --capture)")
      ->check(CLI::Range(0.0, 86400.0 * 365));
  tether->add_option("--frames", options->frames, "Frames to shoot (implies --capture; default 1, or no end with --interval)");
  tether->add_option("--for", options->duration, "Stop after this long: 90, 90s, 10m, 1h30m");
  tether->add_flag("--no-keep", options->noKeep, "Delete each file on the camera once it is safely on disk");
  tether->add_flag_function("--keep", [options](int64_t) { options->noKeep = false; },
                            "Keep the files on the camera (the default)");
  tether->add_flag("--thumbnail,-t", options->thumbnail,
                   "Also download each picture's thumbnail (NAME_thumb.jpg); pictures without one are noted");
  tether->add_flag("--force,--overwrite", options->overwrite, "Replace local files instead of numbering new ones");
  tether->add_option("--hook", options->hook,
                     "Program to run after each file, with PTPCTL_FILE, PTPCTL_CAMERA_PATH, PTPCTL_SIZE,\n"
                     "PTPCTL_CAPTURE_TIME ... in its environment (never through a shell)");
  tether->add_flag("--no-download", options->noDownload, "Do not download; run the hook on each new object");
  tether->add_option("--only", options->only, "Only these kinds: jpg, raw, video or extensions (jpg,raw)");
  tether->add_flag("--new", options->onlyNew, "Skip objects downloaded from this camera before (and remember these)");
  tether->add_option("--poll", options->poll, "Seconds between looks at the object list, for cameras that raise no events")
      ->check(CLI::Range(0.05, 3600.0));
  tether->add_option("--busy-wait", options->busyWait, "Seconds to keep retrying a capture the camera refuses as busy")
      ->check(CLI::Range(0.0, 3600.0));
  tether->footer(
      "A file never replaces another: a clash is numbered (IMG_0004_2.JPG) unless --force. Files keep\n"
      "the camera's capture time. Frame k of a time-lapse is due at start + k x interval; a late frame\n"
      "is reported and shot, never skipped. With several cameras (--camera all) each has a folder.\n\n"
      "Examples:\n  ptpctl tether -o shots\n  ptpctl tether --capture --interval 10 --frames 360 --filename '%Y%m%d/%4n.%C'\n"
      "  ptpctl tether --no-keep --hook ./process.sh --only jpg\n  ptpctl --camera all tether --capture -o rig");
  tether->callback([options] { Run(*options); });
}

}  // namespace ptpctl
