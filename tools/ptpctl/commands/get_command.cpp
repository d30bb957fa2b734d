// get: download files, folders or everything, with thumbnails on request.
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <optional>

#include "command_context.h"
#include "commands/commands.h"
#include "download.h"
#include "file_names.h"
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

void Run(const GetOptions& options) {
  CommandContext& ctx = Context();
  if (!options.all && options.paths.empty()) {
    throw ToolError(kExitUsage, "get needs a file or folder on the camera, or --all (see ptpctl get --help)");
  }
  if (options.all && !options.paths.empty()) throw ToolError(kExitUsage, "get takes paths or --all, not both");
  Session& session = ctx.OpenSession();
  const DeviceInfo& device = ctx.Info();
  const ObjectTree tree = ObjectTree::Read(session);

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
  for (const Job& job : jobs) {
    const ObjectInfo& o = *tree.Find(job.handle);
    const std::string target = JoinPath(options.directory, job.local);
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
      if (!ctx.options.json) std::cout << "skipped " << Printable(tree.PathOf(o.handle)) << " (no thumbnail)\n";
    }
  }
  TransferBatch batch;
  batch.count = parts.size();
  for (const Part& p : parts) {
    batch.totalBytes += p.thumbnail ? p.object->record.ThumbCompressedSize : p.object->record.ObjectCompressedSize;
  }

  nlohmann::json done = nlohmann::json::array();
  for (const Part& p : parts) {
    const ObjectInfo& o = *p.object;
    const std::string source = tree.PathOf(o.handle);
    ++batch.index;
    if (options.skipExisting && Exists(p.target)) {
      skipped.push_back({{"source", source}, {"target", p.target}, {"reason", "exists"}});
      if (!ctx.options.json) std::cout << "skipped " << Printable(p.target) << " (exists)\n";
    } else {
      DownloadOptions d;
      d.overwrite = options.overwrite;
      d.progress = ctx.ShowProgress();
      d.thumbnail = p.thumbnail;
      d.batch = &batch;
      try {
        MakeParentDirectories(p.target);
        const uint64_t bytes = DownloadObject(session, device, o, p.target, d);
        done.push_back({{"handle", o.handle}, {"source", source}, {"target", p.target}, {"size", bytes},
                        {"thumbnail", p.thumbnail}});
        if (!ctx.options.json) {
          std::cout << Printable(source) << (p.thumbnail ? " (thumbnail)" : "") << " -> "
                    << Printable(p.target) << "  " << HumanSize(bytes) << '\n';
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
  PrintJson({{"downloaded", done}, {"skipped", skipped}, {"failed", failed}});
  if (!ctx.options.json && jobs.empty()) std::cout << "nothing to download\n";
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
  get->callback([options] { Run(*options); });
}

}  // namespace ptpctl
