// capture: take a picture, and download it on request.
#include <algorithm>
#include <chrono>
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
#include "core/recovery.h"
#include "core/tool_error.h"
#include "ptpcore/event_codes.h"

namespace ptpctl {
namespace {


// Takes one shot per camera handed out by ForEachCamera, lists the files it produced and, with
// --download, fetches them. CaptureOn does a single camera's work on that camera's own thread and
// returns a CameraCapture; Run merges those results under a mutex, prints the JSON document and
// turns missed downloads into the exit status. A failed download does not stop the remaining
// images, since the pictures already exist on the camera. The object tree has to be read after the
// shot, or the new files would have no entry in it.
struct CaptureOptions {
  bool download = false;
  std::string directory = ".";
  bool overwrite = false;
  double timeout = 10;
};

// Result for one camera: images gets an entry for each file captured, downloaded or not. Without
// --download, notDownloaded stays 0 and status stays kExitOk.
struct CameraCapture {
  nlohmann::json images = nlohmann::json::array();
  uint32_t notDownloaded = 0;
  ExitStatus status = kExitOk;  // the first download failure's
};

// One camera's capture; several cameras run this on threads of their own.
CameraCapture CaptureOn(const CameraTarget& target, const CaptureOptions& options) {
  CommandContext& ctx = Context();
  sdk::Session& session = *target.session;
  const sdk::DeviceInfo& device = *target.info;
  // Empty for a camera without a subfolder, so its lines carry no prefix; otherwise lines start
  // with the label in brackets, which tells the output of several threads apart.
  const std::string prefix = target.subfolder.empty() ? "" : "[" + Printable(target.label) + "] ";
  sdk::Event stale;
  // Empties the event queue without waiting, so that events from before the shot are not taken for
  // the answer to this one.
  while (NextEvent(session, std::chrono::milliseconds(0), &stale)) {
  }
  // The camera says when it is done; one that loses its events still gets
  // its new files found by comparing the object lists.
  sdk::CaptureWait wait;
  // Seconds become whole milliseconds: 0.5 gives 500 and the default 10 gives 10000.
  wait.margin = std::chrono::milliseconds(int64_t(options.timeout * 1000));
  wait.busy = BusyRetry(prefix);
  wait.cancel = &CancelToken();
  wait.beforeShot = target.ready;
  const sdk::CaptureResult shot = Take(session.CaptureNew(wait), "capturing");
  const ObjectTree tree = ObjectTree::Read(session);
  CameraCapture result;
  for (const sdk::ObjectInfo& found : shot.objects) {
    const uint32_t h = found.handle;
    const sdk::ObjectInfo* o = tree.Find(h);
    // The tree's record is preferred because the tree also knows the full path; a file it does not
    // hold keeps the capture's own record and its bare file name.
    if (!o) o = &found;
    const std::string path = tree.Find(h) ? tree.PathOf(h) : found.filename();
    nlohmann::json image = {{"handle", h}, {"path", path}, {"size", uint32_t(o->record.ObjectCompressedSize)}};
    if (!ctx.options.json) PrintLine(prefix + "captured " + Printable(path) + "  " + HumanSize(o->record.ObjectCompressedSize));
    if (options.download) {
      const std::string local =
          JoinPath(JoinPath(options.directory, target.subfolder), SafeComponent(o->filename(), h));
      try {
        MakeParentDirectories(local);
        DownloadOptions d;
        d.overwrite = options.overwrite;
        d.progress = ctx.ShowProgress() && target.subfolder.empty();  // one bar, one camera
        const uint64_t bytes = DownloadObject(session, device, *o, local, d);
        // Set after the download, because writing the file would change its time again.
        SetModificationTime(local, ObjectTime(o->record.captureTime, o->record.modificationTime, 0));
        image["target"] = local;
        if (!ctx.options.json) PrintLine(prefix + "  -> " + Printable(local) + "  " + HumanSize(bytes));
      } catch (const ToolError& e) {
        // Cancellation leaves the function at once; counted as a failed download, it would let the
        // loop go on to the next image.
        if (e.status() == kExitCancelled) throw;
        // Shot and not on disk: named, and never a success.
        ++result.notDownloaded;
        if (result.status == kExitOk) result.status = e.status();
        image["error"] = ErrorJson(e);
        std::cerr << "ptpctl: " << prefix << Printable(path) << " was captured but not downloaded: " << e.what() << '\n';
      }
    }
    result.images.push_back(image);
  }
  return result;
}

void Run(const CaptureOptions& options) {
  std::mutex mutex;
  nlohmann::json cameras = nlohmann::json::array();
  nlohmann::json single;
  uint32_t notDownloaded = 0;
  ExitStatus status = kExitOk;
  const std::vector<CameraOutcome> outcomes = ForEachCamera([&](CameraTarget& target) {
    CameraCapture capture = CaptureOn(target, options);
    // The shot and its downloads run before the lock, so cameras do not wait for one another; the
    // lock covers just the merge into Run's locals.
    std::lock_guard<std::mutex> lock(mutex);
    // Each camera overwrites this value, so it is meaningful with exactly one outcome, the case in
    // which it is read below.
    single = capture.images;
    notDownloaded += capture.notDownloaded;
    // Keeps the first failing status in the order cameras finish, not the order they are listed.
    if (status == kExitOk) status = capture.status;
    cameras.push_back({{"camera", target.label}, {"captured", capture.images}});
  });
  // No lock is taken here: this relies on ForEachCamera having finished its callbacks before it
  // returns.
  for (const CameraOutcome& o : outcomes)
    if (!o.error.empty()) cameras.push_back({{"camera", o.label}, {"error", o.error}});
  if (Context().options.json) {
    // One camera keeps the document it always had.
    if (outcomes.size() == 1 && outcomes[0].error.empty()) PrintJson({{"captured", single}, {"notDownloaded", notDownloaded}});
    else if (outcomes.size() > 1) PrintJson({{"cameras", cameras}, {"notDownloaded", notDownloaded}});
  }
  ReportOutcomes(outcomes);
  // The JSON is already out by now, so a script can read which images failed even though the
  // command ends in an error.
  if (notDownloaded) {
    throw ToolError(status, std::to_string(notDownloaded) + " captured file(s) were not downloaded (see above)");
  }
}

}  // namespace

// The callback holds a copy of the shared_ptr, so the options CLI11 fills while parsing outlive
// this function.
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
