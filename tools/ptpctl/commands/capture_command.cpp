// capture: take a picture, and download it on request.
#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>

#include "core/cancel.h"
#include "core/command_context.h"
#include "commands/commands.h"
#include "files/download.h"
#include "files/file_names.h"
#include "files/filename_template.h"
#include "core/multi_camera.h"
#include "files/object_saver.h"
#include "features/object_tree.h"
#include "text/output.h"
#include "text/ptp_names.h"
#include "core/tool_error.h"
#include "ptpcore/event_codes.h"

namespace ptpctl {
namespace {


struct CaptureOptions {
  bool download = false;
  std::string directory = ".";
  bool overwrite = false;
  double timeout = 10;
};

// One camera's capture; several cameras run this on threads of their own.
nlohmann::json CaptureOn(const CameraTarget& target, const CaptureOptions& options) {
  CommandContext& ctx = Context();
  sdk::Session& session = *target.session;
  const sdk::DeviceInfo& device = *target.info;
  const std::string prefix = target.subfolder.empty() ? "" : "[" + Printable(target.label) + "] ";
  std::vector<uint32_t> before = Take(session.ObjectHandles(0xFFFFFFFF), "listing the camera's objects");
  std::sort(before.begin(), before.end());
  sdk::Event stale;
  while (NextEvent(session, std::chrono::milliseconds(0), &stale)) {
  }

  target.ready();
  Take(session.Capture(), "capturing");
  // The camera says when it is done; a camera that never does still gets
  // its new objects found by comparing the lists.
  std::vector<uint32_t> added;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(int64_t(options.timeout * 1000));
  while (std::chrono::steady_clock::now() < deadline && !CancelRequested()) {
    sdk::Event e;
    if (!NextEvent(session, std::chrono::milliseconds(100), &e)) continue;
    if (!e.fromCamera()) continue;
    if (e.code() == ptpcore::ev::kObjectAdded) added.push_back(e.value1);
    if (e.code() == ptpcore::ev::kCaptureComplete) break;
  }
  std::vector<uint32_t> after = Take(session.ObjectHandles(0xFFFFFFFF), "listing the camera's objects");
  for (uint32_t h : after) {
    if (!std::binary_search(before.begin(), before.end(), h) &&
        std::find(added.begin(), added.end(), h) == added.end()) {
      added.push_back(h);
    }
  }
  const ObjectTree tree = ObjectTree::Read(session);
  nlohmann::json images = nlohmann::json::array();
  bool any = false;
  for (uint32_t h : added) {
    const sdk::ObjectInfo* o = tree.Find(h);
    if (!o || o->isFolder()) continue;
    any = true;
    nlohmann::json image = {{"handle", h}, {"path", tree.PathOf(h)},
                            {"size", uint32_t(o->record.ObjectCompressedSize)}};
    if (!ctx.options.json) {
      PrintLine(prefix + "captured " + Printable(tree.PathOf(h)) + "  " + HumanSize(o->record.ObjectCompressedSize));
    }
    if (options.download) {
      const std::string local =
          JoinPath(JoinPath(options.directory, target.subfolder), SafeComponent(o->filename(), h));
      MakeParentDirectories(local);
      DownloadOptions d;
      d.overwrite = options.overwrite;
      d.progress = ctx.ShowProgress() && target.subfolder.empty();  // one bar, one camera
      const uint64_t bytes = DownloadObject(session, device, *o, local, d);
      SetModificationTime(local, ObjectTime(o->record.captureTime, o->record.modificationTime, 0));
      image["target"] = local;
      if (!ctx.options.json) PrintLine(prefix + "  -> " + Printable(local) + "  " + HumanSize(bytes));
    }
    images.push_back(image);
  }
  if (!ctx.options.json && !any) PrintLine(prefix + "captured; the camera reported no new file");
  return images;
}

void Run(const CaptureOptions& options) {
  std::mutex mutex;
  nlohmann::json cameras = nlohmann::json::array();
  nlohmann::json single;
  const std::vector<CameraOutcome> outcomes = ForEachCamera([&](CameraTarget& target) {
    nlohmann::json images = CaptureOn(target, options);
    std::lock_guard<std::mutex> lock(mutex);
    single = images;
    cameras.push_back({{"camera", target.label}, {"captured", images}});
  });
  for (const CameraOutcome& o : outcomes)
    if (!o.error.empty()) cameras.push_back({{"camera", o.label}, {"error", o.error}});
  if (Context().options.json) {
    // One camera keeps the document it always had.
    if (outcomes.size() == 1) PrintJson({{"captured", single}});
    else PrintJson({{"cameras", cameras}});
  }
  ReportOutcomes(outcomes);
}

}  // namespace

void AddCaptureCommand(CLI::App& app) {
  auto options = std::make_shared<CaptureOptions>();
  CLI::App* capture = app.add_subcommand("capture", "Take a picture (and download it with --download)");
  capture->add_flag("--download,-d", options->download, "Download the new image");
  capture->add_option("--output,-o", options->directory, "Folder to download into (default: the current one)");
  capture->add_flag("--force,--overwrite", options->overwrite, "Replace a local file that already exists");
  capture->add_option("--timeout", options->timeout, "Seconds to wait for the camera to finish (default: 10)")
      ->check(CLI::Range(0.0, 3600.0));
  capture->footer("Examples:\n  ptpctl capture\n  ptpctl capture --download -o shots\n  ptpctl --json capture -d");
  capture->callback([options] { Run(*options); });
}

}  // namespace ptpctl
