// get: download files, folders or everything, with thumbnails on request.
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <optional>
#include <mutex>
#include <unistd.h>
#include <ctime>
#include <functional>

#include "command_context.h"
#include "commands/commands.h"
#include "download.h"
#include "download_history.h"
#include "file_names.h"
#include "filename_template.h"
#include "multi_camera.h"
#include "object_saver.h"
#include "object_tree.h"
#include "output.h"
#include "tool_error.h"

namespace ptpctl {
namespace {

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

struct Job {
  uint32_t handle;
  std::string local;   // relative to the output directory
  bool named = false;  // given on the command line, not found below a folder
};

bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// One camera's download; several cameras run this on threads of their own
// and publish their documents together.
void RunOn(const CameraTarget& camera, const GetOptions& options, const std::optional<FilenameTemplate>& pattern,
           const std::function<void(const nlohmann::json&)>& publish) {
  CommandContext& ctx = Context();
  Session& session = *camera.session;
  const DeviceInfo& device = *camera.info;
  const std::string prefix = camera.subfolder.empty() ? "" : "[" + Printable(camera.label) + "] ";
  const std::string directory = JoinPath(options.directory, camera.subfolder);
  const ObjectTree tree = ObjectTree::Read(session);
  std::optional<DownloadHistory> history;
  if (options.onlyNew) history.emplace(DownloadHistory::PathFor(device.model, device.serialNumber, camera.camera->devicePath));
  auto timeOf = [](const ObjectInfo& o) {
    return ObjectTime(o.record.captureTime, o.record.modificationTime, std::time(nullptr));
  };
  auto keyOf = [&](const ObjectInfo& o) {
    return ObjectKey{tree.PathOf(o.handle), o.record.ObjectCompressedSize, timeOf(o)};
  };

  std::vector<Job> jobs;
  if (options.all) {
    for (uint32_t h : tree.AllFiles()) jobs.push_back({h, SafeRelativePath(tree.PathOf(h), h)});
  }
  for (const std::string& path : options.paths) {
    const ObjectTree::Target t = tree.Resolve(path);
    const ObjectInfo* o = t.handle ? tree.Find(t.handle) : nullptr;
    if (o && !o->isFolder()) {
      jobs.push_back({o->handle, SafeComponent(o->filename, o->handle), true});
      continue;
    }
    // A folder (or a whole storage) keeps its shape below its own name.
    const std::string base = tree.PathOf(t.handle);
    const std::string top = o ? SafeComponent(o->filename, o->handle) + "/" : "";
    for (uint32_t h : tree.FilesBelow(t.storageId, t.handle)) {
      std::string below = tree.PathOf(h);
      if (o && below.size() > base.size() + 1) below = below.substr(base.size() + 1);
      jobs.push_back({h, top + SafeRelativePath(below, h)});
    }
  }

  // Every file and thumbnail to fetch, with the bytes of the whole run for the progress bar.
  struct Part {
    const ObjectInfo* object;
    std::string target;
    bool thumbnail;
  };
  std::vector<Part> parts;
  nlohmann::json skipped = nlohmann::json::array();
  nlohmann::json failed = nlohmann::json::array();
  ExitStatus status = kExitOk;
  std::optional<ToolError> first;
  auto fail = [&](const std::string& source, const std::string& target, const ToolError& e) {
    // With one file the failure is the command's own message, once.
    if (jobs.size() > 1) PrintError(e.what());
    failed.push_back({{"source", source}, {"target", target}, {"error", ErrorJson(e)}});
    if (!first) first = e;
    if (status == kExitOk) status = e.status();
  };
  uint64_t counter = 1;
  for (const Job& job : jobs) {
    const ObjectInfo& o = *tree.Find(job.handle);
    if (history && history->Contains(keyOf(o))) {
      skipped.push_back({{"source", tree.PathOf(o.handle)}, {"reason", "downloaded before"}});
      if (!ctx.options.json) PrintLine(prefix + "skipped " + Printable(tree.PathOf(o.handle)) + " (downloaded before)");
      continue;
    }
    std::string local = job.local;
    if (pattern) {
      const std::string path = tree.PathOf(o.handle);
      const size_t slash = path.find_last_of('/');
      const FilenameFields fields{camera.label, device.model, device.manufacturer, device.serialNumber,
                                  slash == std::string::npos ? "" : path.substr(0, slash), o.filename, timeOf(o),
                                  counter++, o.handle};
      local = pattern->Expand(fields);
    }
    const std::string target = local[0] == '/' ? local : JoinPath(directory, local);
    if (!options.thumbnailOnly) parts.push_back({&o, target, false});
    if (!options.thumbnail && !options.thumbnailOnly) continue;
    // Only objects that say they have a thumbnail are asked for one.
    const uint16_t thumbFormat = o.record.ThumbFormat;
    if (thumbFormat != 0 && thumbFormat != 0x3000) {
      parts.push_back({&o, ThumbnailName(target, thumbFormat), true});
    } else if (options.thumbnailOnly && job.named) {
      fail(tree.PathOf(o.handle), "", ToolError(kExitNotFound, tree.PathOf(o.handle) + " has no thumbnail"));
    } else if (options.thumbnailOnly) {
      skipped.push_back({{"source", tree.PathOf(o.handle)}, {"reason", "no thumbnail"}});
      if (!ctx.options.json) PrintLine(prefix + "skipped " + Printable(tree.PathOf(o.handle)) + " (no thumbnail)");
    }
  }
  TransferBatch batch;
  batch.count = parts.size();
  for (const Part& p : parts) {
    batch.totalBytes += p.thumbnail ? p.object->record.ThumbCompressedSize : p.object->record.ObjectCompressedSize;
  }

  if (options.toStdout && (parts.size() != 1 || jobs.size() != 1)) {
    throw ToolError(kExitUsage, "get -o - writes one file to standard output; this names " +
                                    std::to_string(parts.size()) + " (give one file, or a folder with -o DIR)");
  }
  nlohmann::json done = nlohmann::json::array();
  for (const Part& p : parts) {
    const ObjectInfo& o = *p.object;
    const std::string source = tree.PathOf(o.handle);
    ++batch.index;
    if (options.skipExisting && Exists(p.target)) {
      skipped.push_back({{"source", source}, {"target", p.target}, {"reason", "exists"}});
      if (!ctx.options.json) PrintLine(prefix + "skipped " + Printable(p.target) + " (exists)");
    } else {
      DownloadOptions d;
      d.overwrite = options.overwrite;
      d.progress = ctx.ShowProgress() && camera.subfolder.empty();  // one bar, one camera
      d.thumbnail = p.thumbnail;
      d.batch = &batch;
      try {
        if (options.toStdout) {
          DownloadToStream(session, device, o, STDOUT_FILENO, d);
          return;  // the data are the output: nothing else goes there
        }
        SavedFile saved;
        if (pattern && !options.overwrite) {
          // Patterns make clashes likely (one name per day): number them.
          SaveOptions save;
          save.progress = d.progress;
          save.thumbnail = p.thumbnail;
          save.batch = &batch;
          saved = SaveObject(session, device, o, p.target, timeOf(o), save);
        } else {
          MakeParentDirectories(p.target);
          saved = {p.target, DownloadObject(session, device, o, p.target, d)};
          SetModificationTime(p.target, timeOf(o));
        }
        if (history && !p.thumbnail) history->Add(keyOf(o));
        done.push_back({{"handle", o.handle}, {"source", source}, {"target", saved.path}, {"size", saved.bytes},
                        {"thumbnail", p.thumbnail}});
        if (!ctx.options.json) {
          PrintLine(prefix + Printable(source) + (p.thumbnail ? " (thumbnail)" : "") + " -> " + Printable(saved.path) +
                    "  " + HumanSize(saved.bytes));
        }
      } catch (const ToolError& e) {
        // A local failure (the file exists, the disk is full) stops only its own
        // file: a smaller one may still fit. Anything else stops the command.
        if (e.status() != kExitLocalFile || parts.size() == 1) throw;
        fail(source, p.target, e);
      }
    }
    batch.doneBefore += p.thumbnail ? o.record.ThumbCompressedSize : o.record.ObjectCompressedSize;
  }
  publish({{"downloaded", done}, {"skipped", skipped}, {"failed", failed}});
  if (!ctx.options.json && jobs.empty()) PrintLine(prefix + "nothing to download");
  if (first && jobs.size() == 1) throw *first;
  if (status != kExitOk) {
    if (failed.size() > 1) {
      PrintError("not downloaded:");
      for (const nlohmann::json& f : failed) {
        std::cerr << "  " << Printable(f["source"].get<std::string>()) << ": "
                  << Printable(f["error"]["message"].get<std::string>()) << '\n';
      }
    }
    throw ToolError(status, failed.size() == 1 ? "1 file was not downloaded"
                                               : std::to_string(failed.size()) + " files were not downloaded");
  }
}

void Run(GetOptions options) {
  if (!options.all && options.paths.empty()) {
    throw ToolError(kExitUsage, "get needs a file or folder on the camera, or --all (see ptpctl get --help)");
  }
  if (options.all && !options.paths.empty()) throw ToolError(kExitUsage, "get takes paths or --all, not both");
  options.toStdout = options.toStdout || options.directory == "-";
  if (options.toStdout && Context().options.json) {
    throw ToolError(kExitUsage, "--json and -o - both want standard output; choose one");
  }
  std::optional<FilenameTemplate> pattern;
  if (!options.filename.empty()) pattern.emplace(options.filename);
  std::mutex mutex;
  nlohmann::json cameras = nlohmann::json::array();
  const std::vector<CameraOutcome> outcomes = ForEachCamera([&](CameraTarget& target) {
    if (options.toStdout && !target.subfolder.empty()) {
      throw ToolError(kExitUsage, "get -o - takes one camera");
    }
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
    for (const CameraOutcome& o : outcomes)
      if (!o.error.empty()) cameras.push_back({{"camera", o.label}, {"error", {{"message", o.error}}}});
    PrintJson({{"cameras", cameras}});
  }
  ReportOutcomes(outcomes);
}

}  // namespace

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
