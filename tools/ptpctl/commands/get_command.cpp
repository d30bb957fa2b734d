// get: download files, folders or everything, with thumbnails on request.
#include <iostream>
#include <memory>
#include <optional>
#include <mutex>
#include <ctime>
#include <functional>

#include "core/command_context.h"
#include "host/file_metadata.h"
#include "commands/commands.h"
#include "files/download.h"
#include "files/download_history.h"
#include "files/file_names.h"
#include "files/filename_template.h"
#include "core/multi_camera.h"
#include "files/object_saver.h"
#include "features/object_tree.h"
#include "text/output.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

// Turns the command line into a list of camera files and downloads them, with thumbnails, name
// patterns and a download history as options. For each camera, CameraDownload reads the object
// tree once, CollectJobs picks the files, PlanParts turns these jobs into parts with their final
// targets, and Fetch transfers the parts in order. Skips and failures are gathered along the way,
// so the JSON document is published before Conclude raises the error. The free function Run checks
// the options and merges the documents of several cameras under a mutex.
struct GetOptions {
  std::vector<std::string> paths;
  bool all = false;
  std::string directory = ".";
  bool overwrite = false;
  bool skipExisting = false;
  bool thumbnail = false;
  bool thumbnailOnly = false;
  std::string filename;  // --filename pattern
  bool toStdout = false;  // --stdout or -o -
  bool onlyNew = false;   // --new
};

// A file to fetch, before history, patterns and thumbnails are applied. The local name has passed
// through SafeComponent or SafeRelativePath, as camera names are not used for local paths
// unchanged.
struct Job {
  uint32_t handle;
  std::string local;   // relative to the output directory
  bool named = false;  // given on the command line, not found below a folder
};

bool Exists(const std::string& path) {
  return host::EntryExists(path);
}

// Every file and thumbnail to fetch.
struct Part {
  // Points into the CameraDownload's tree_, which is const and lives as long as the parts do.
  const sdk::ObjectInfo* object;
  std::string target;
  bool thumbnail;
};

// The files the command line names, with where each goes below the output directory.
std::vector<Job> CollectJobs(const ObjectTree& tree, const GetOptions& options) {
  std::vector<Job> jobs;
  if (options.all) {
    for (uint32_t h : tree.AllFiles()) jobs.push_back({h, SafeRelativePath(tree.PathOf(h), h)});
  }
  for (const std::string& path : options.paths) {
    const ObjectTree::Target t = tree.Resolve(path);
    // Handle 0 stands for a whole storage, which has no object of its own, so o is null in that
    // case.
    const sdk::ObjectInfo* o = t.handle ? tree.Find(t.handle) : nullptr;
    if (o && !o->isFolder()) {
      jobs.push_back({o->handle, SafeComponent(o->filename(), o->handle), true});
      continue;
    }
    // A folder (or a whole storage) keeps its shape below its own name.
    const std::string base = tree.PathOf(t.handle);
    // For the folder DCIM/100VIRT, base is 12 characters long and top is "100VIRT/". The file
    // DCIM/100VIRT/IMG_0001.JPG loses the first 13 characters, base and slash, and lands at
    // 100VIRT/IMG_0001.JPG. A whole storage has an empty top and keeps the full camera path.
    const std::string top = o ? SafeComponent(o->filename(), o->handle) + "/" : "";
    for (uint32_t h : tree.FilesBelow(t.storageId, t.handle)) {
      std::string below = tree.PathOf(h);
      if (o && below.size() > base.size() + 1) below = below.substr(base.size() + 1);
      jobs.push_back({h, top + SafeRelativePath(below, h)});
    }
  }
  return jobs;
}

// One camera's download; several cameras run this on threads of their own
// and publish their documents together.
class CameraDownload {
 public:
  // The initializers run in the order the members are declared: session_ has to come before tree_,
  // which is read through it. The options, the pattern and the camera are held by reference, so
  // they must outlive this object.
  CameraDownload(const CameraTarget& camera, const GetOptions& options,
                 const std::optional<FilenameTemplate>& pattern)
      : ctx_(Context()), camera_(camera), session_(*camera.session), device_(*camera.info),
        options_(options), pattern_(pattern),
        prefix_(camera.subfolder.empty() ? "" : "[" + Printable(camera.label) + "] "),
        directory_(JoinPath(options.directory, camera.subfolder)), tree_(ObjectTree::Read(session_)) {
    if (options.onlyNew) {
      // The history exists just with --new; elsewhere an empty history_ means nothing is looked up
      // or recorded. Its file depends on model, serial number and device path.
      history_.emplace(DownloadHistory::PathFor(device_.model, device_.serialNumber, camera.camera->devicePath));
    }
  }

  // Plans everything first, so that the part count and total bytes are known before the first
  // transfer starts. An error that Fetch rethrows leaves here before publish, so no document is
  // written for this camera.
  void Run(const std::function<void(const nlohmann::json&)>& publish) {
    jobs_ = CollectJobs(tree_, options_);
    PlanParts();
    // Both counts matter: a single file with --thumbnail is one job but two parts, and two streams
    // cannot share standard output.
    if (options_.toStdout && (parts_.size() != 1 || jobs_.size() != 1)) {
      throw ToolError(kExitUsage, "get -o - writes one file to standard output; this names " +
                                      std::to_string(parts_.size()) + " (give one file, or a folder with -o DIR)");
    }
    for (const Part& p : parts_) {
      ++batch_.index;
      if (!Fetch(p)) return;  // the data are the output: nothing else goes there
      // Skipped and failed parts are added too, because totalBytes counted them; otherwise the
      // progress would never reach the total.
      batch_.doneBefore += p.thumbnail ? p.object->record.ThumbCompressedSize : p.object->record.ObjectCompressedSize;
    }
    publish({{"downloaded", done_}, {"skipped", skipped_}, {"failed", failed_}});
    Conclude();
  }

 private:
  int64_t TimeOf(const sdk::ObjectInfo& o) const {
    return ObjectTime(o.record.captureTime, o.record.modificationTime, std::time(nullptr));
  }
  // Path, size and time identify an object across sessions. The handle is left out, since a camera
  // may number its objects anew.
  ObjectKey KeyOf(const sdk::ObjectInfo& o) const {
    return ObjectKey{tree_.PathOf(o.handle), o.record.ObjectCompressedSize, TimeOf(o)};
  }

  // Records the skip for the JSON document and prints it in text mode. The target appears in the
  // entry just when one is given, as for a file that already exists.
  void Skip(const std::string& source, const std::string& shown, const std::string& reason,
            const std::string& target = "") {
    nlohmann::json entry = {{"source", source}};
    if (!target.empty()) entry["target"] = target;
    entry["reason"] = reason;
    skipped_.push_back(entry);
    if (!ctx_.options.json) PrintLine(prefix_ + "skipped " + Printable(shown) + " (" + reason + ")");
  }

  // Notes a failure without stopping the run. The first error is kept whole for Conclude to
  // rethrow, and its status becomes the exit status whatever fails later.
  void Fail(const std::string& source, const std::string& target, const ToolError& e) {
    // With one file the failure is the command's own message, once.
    if (jobs_.size() > 1) PrintError(e.what());
    failed_.push_back({{"source", source}, {"target", target}, {"error", ErrorJson(e)}});
    if (!first_) first_ = e;
    if (status_ == kExitOk) status_ = e.status();
  }

  // The files and thumbnails to fetch, with the bytes of the whole run for the progress bar.
  void PlanParts() {
    // Advances just for files that reach the pattern, so the history leaves no gaps: with three
    // files and the second downloaded before, the others get 1 and 2.
    uint64_t counter = 1;
    for (const Job& job : jobs_) {
      // Dereferenced without a check, since the handles in the jobs came from this same tree.
      const sdk::ObjectInfo& o = *tree_.Find(job.handle);
      const std::string source = tree_.PathOf(o.handle);
      // Checked before a part is planned, so a remembered file costs no transfer and its thumbnail
      // is passed over as well.
      if (history_ && history_->Contains(KeyOf(o))) {
        Skip(source, source, "downloaded before");
        continue;
      }
      std::string local = job.local;
      if (pattern_) {
        // Splits the camera path for the pattern: DCIM/100VIRT/IMG_0001.JPG gives the folder
        // DCIM/100VIRT. A file at the top has no slash and gets an empty folder.
        const size_t slash = source.find_last_of('/');
        const FilenameFields fields{camera_.label, device_.model, device_.manufacturer, device_.serialNumber,
                                    slash == std::string::npos ? "" : source.substr(0, slash), o.filename(),
                                    TimeOf(o), counter++, o.handle};
        // The expanded pattern replaces the job's whole local path, including the folders it would
        // have kept.
        local = pattern_->Expand(fields);
      }
      // A leading slash marks an absolute path, which bypasses both the output directory and the
      // camera's subfolder.
      const std::string target = local[0] == '/' ? local : JoinPath(directory_, local);
      if (!options_.thumbnailOnly) parts_.push_back({&o, target, false});
      if (!options_.thumbnail && !options_.thumbnailOnly) continue;
      // Only objects that say they have a thumbnail are asked for one.
      const uint16_t thumbFormat = o.record.ThumbFormat;
      if (thumbFormat != 0 && thumbFormat != 0x3000) {
        parts_.push_back({&o, ThumbnailName(target, thumbFormat), true});
      } else if (options_.thumbnailOnly && job.named) {
        Fail(source, "", ToolError(kExitNotFound, source + " has no thumbnail"));
      } else if (options_.thumbnailOnly) {
        Skip(source, source, "no thumbnail");
      }
    }
    // Computed after the loop, once the list of parts is final. Thumbnails count with their own
    // size, not that of the image.
    batch_.count = parts_.size();
    for (const Part& p : parts_) {
      batch_.totalBytes += p.thumbnail ? p.object->record.ThumbCompressedSize : p.object->record.ObjectCompressedSize;
    }
  }

  // One part; false once it went to standard output.
  bool Fetch(const Part& p) {
    const sdk::ObjectInfo& o = *p.object;
    const std::string source = tree_.PathOf(o.handle);
    // Tests the planned target before a pattern clash can be numbered, so --skip-existing wins
    // over the _2, _3 names.
    if (options_.skipExisting && Exists(p.target)) {
      Skip(source, p.target, "exists", p.target);
      return true;
    }
    DownloadOptions d;
    d.overwrite = options_.overwrite;
    d.progress = ctx_.ShowProgress() && camera_.subfolder.empty();  // one bar, one camera
    d.thumbnail = p.thumbnail;
    // The address is passed, not a copy: Run changes index and doneBefore between the parts.
    d.batch = &batch_;
    try {
      if (options_.toStdout) {
        DownloadToStream(session_, device_, o, d);
        return false;
      }
      SavedFile saved;
      if (pattern_ && !options_.overwrite) {
        // Patterns make clashes likely (one name per day): number them.
        SaveOptions save;
        save.progress = d.progress;
        save.thumbnail = p.thumbnail;
        save.batch = &batch_;
        // SaveObject may choose another name than the one planned, so the saved path, not
        // p.target, is what gets reported.
        saved = SaveObject(session_, device_, o, p.target, TimeOf(o), save);
      } else {
        MakeParentDirectories(p.target);
        saved = {p.target, DownloadObject(session_, device_, o, p.target, d)};
        // Follows the download, because writing the file would set the time to now.
        SetModificationTime(p.target, TimeOf(o));
      }
      // Recorded after the file is complete, so a failed one is tried again next time. A thumbnail
      // alone does not mark its image as downloaded.
      if (history_ && !p.thumbnail) history_->Add(KeyOf(o));
      done_.push_back({{"handle", o.handle}, {"source", source}, {"target", saved.path}, {"size", saved.bytes},
                       {"thumbnail", p.thumbnail}});
      if (!ctx_.options.json) {
        PrintLine(prefix_ + Printable(source) + (p.thumbnail ? " (thumbnail)" : "") + " -> " + Printable(saved.path) +
                  "  " + HumanSize(saved.bytes));
      }
    } catch (const ToolError& e) {
      // A local failure (the file exists, the disk is full) stops only its own
      // file: a smaller one may still fit. Anything else stops the command.
      if (e.status() != kExitLocalFile || parts_.size() == 1) throw;
      Fail(source, p.target, e);
    }
    return true;
  }

  // Decides how the run ends, after the document is published. One job rethrows its own first
  // error; several jobs end in a summary with the first failure's status, preceded by a list when
  // more than one part failed.
  void Conclude() const {
    if (!ctx_.options.json && jobs_.empty()) PrintLine(prefix_ + "nothing to download");
    if (first_ && jobs_.size() == 1) throw *first_;
    if (status_ == kExitOk) return;
    if (failed_.size() > 1) {
      PrintError("not downloaded:");
      for (const nlohmann::json& f : failed_) {
        std::cerr << "  " << Printable(f["source"].get<std::string>()) << ": "
                  << Printable(f["error"]["message"].get<std::string>()) << '\n';
      }
    }
    throw ToolError(status_, failed_.size() == 1 ? "1 file was not downloaded"
                                                 : std::to_string(failed_.size()) + " files were not downloaded");
  }

  CommandContext& ctx_;
  const CameraTarget& camera_;
  sdk::Session& session_;
  const sdk::DeviceInfo& device_;
  const GetOptions& options_;
  const std::optional<FilenameTemplate>& pattern_;
  const std::string prefix_;
  const std::string directory_;
  // Read once in the constructor and const from then on; jobs, parts and paths all refer to this
  // one snapshot.
  const ObjectTree tree_;
  std::optional<DownloadHistory> history_;
  std::vector<Job> jobs_;
  std::vector<Part> parts_;
  // Shared progress state: the position in the run, the bytes before the current part and the
  // total.
  TransferBatch batch_;
  nlohmann::json done_ = nlohmann::json::array();
  nlohmann::json skipped_ = nlohmann::json::array();
  nlohmann::json failed_ = nlohmann::json::array();
  ExitStatus status_ = kExitOk;
  std::optional<ToolError> first_;
};

void RunOn(const CameraTarget& camera, const GetOptions& options, const std::optional<FilenameTemplate>& pattern,
           const std::function<void(const nlohmann::json&)>& publish) {
  CameraDownload(camera, options, pattern).Run(publish);
}

void Run(GetOptions options) {
  if (!options.all && options.paths.empty()) {
    throw ToolError(kExitUsage, "get needs a file or folder on the camera, or --all (see ptpctl get --help)");
  }
  if (options.all && !options.paths.empty()) throw ToolError(kExitUsage, "get takes paths or --all, not both");
  // Both spellings, --stdout and -o -, are folded into one flag here, before the checks that
  // depend on it.
  options.toStdout = options.toStdout || options.directory == "-";
  if (options.toStdout && Context().options.json) {
    throw ToolError(kExitUsage, "--json and -o - both want standard output; choose one");
  }
  std::optional<FilenameTemplate> pattern;
  if (!options.filename.empty()) pattern.emplace(options.filename);
  std::mutex mutex;
  nlohmann::json cameras = nlohmann::json::array();
  const std::vector<CameraOutcome> outcomes = ForEachCamera([&](CameraTarget& target) {
    // A subfolder is set when several cameras take part, and their files would mix in one stream.
    if (options.toStdout && !target.subfolder.empty()) {
      throw ToolError(kExitUsage, "get -o - takes one camera");
    }
    // Called on the camera's thread. The entry is built before the lock, which guards just the
    // shared array.
    RunOn(target, options, pattern, [&](const nlohmann::json& doc) {
      // One camera keeps the document it always had.
      if (target.subfolder.empty()) return PrintJson(doc);
      nlohmann::json entry = doc;
      entry["camera"] = target.label;
      std::lock_guard<std::mutex> lock(mutex);
      cameras.push_back(entry);
    });
  });
  if (outcomes.size() > 1) {
    // Cameras that failed are added here, so the document also names those that ended in an error.
    // It is printed before ReportOutcomes gets to signal the failures.
    for (const CameraOutcome& o : outcomes)
      if (!o.error.empty()) cameras.push_back({{"camera", o.label}, {"error", {{"message", o.error}}}});
    PrintJson({{"cameras", cameras}});
  }
  ReportOutcomes(outcomes);
}

}  // namespace

// Binds the options to a shared struct that the callback keeps alive. Run takes it by value, so
// setting toStdout there leaves the parsed options untouched.
void AddGetCommand(CLI::App& app) {
  auto options = std::make_shared<GetOptions>();
  CLI::App* get = app.add_subcommand("get", "Download files, folders or (--all) every file from the camera");
  get->footer(
      "A local file is never overwritten unless --force is given. A download lands under a hidden\n"
      "temporary name beside its target and takes its own name only when complete; Ctrl-C or a\n"
      "failure leaves nothing behind. Folders keep their shape below the output folder.\n\n"
      "Examples:\n  ptpctl get DCIM/100VIRT/IMG_0001.JPG\n  ptpctl get DCIM -o ~/Pictures/camera\n"
      "  ptpctl get --all --thumbnail --skip-existing -o backup\n  ptpctl get '#42' --force");
  get->add_option("paths", options->paths, "Files or folders on the camera, as `ptpctl ls` shows them, or #HANDLE");
  get->add_flag("--all,-a", options->all, "Every file on the camera, keeping its folders");
  get->add_option("--output,-o", options->directory, "Folder to download into (default: the current one)");
  get->add_flag("--force,--overwrite", options->overwrite, "Replace local files that already exist");
  get->add_flag("--skip-existing", options->skipExisting, "Leave files that already exist alone, silently");
  get->add_flag("--thumbnail,-t", options->thumbnail, "Also download each image's thumbnail (NAME_thumb.jpg)");
  get->add_flag("--thumbnail-only", options->thumbnailOnly, "Download only the thumbnails");
  get->add_option("--filename", options->filename,
                  "Local name pattern (a clash is numbered _2, _3): %f name, %C extension, %F camera folder,\n"
                  "%n counter (%4n: 0001), %Y %y %m %d %H %M %S %j capture date, %{camera} %{model} %{serial}");
  get->add_flag("--stdout", options->toStdout, "Write the one file to standard output (also: -o -)");
  get->add_flag("--new", options->onlyNew, "Only objects not downloaded from this camera before (and remember these)");
  get->callback([options] { Run(*options); });
}

}  // namespace ptpctl
