// get: download files, folders or everything, with thumbnails on request.
#include <sys/stat.h>

#include <iostream>
#include <memory>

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
  std::string local;  // relative to the output directory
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
      jobs.push_back({o->handle, SafeComponent(o->filename, o->handle)});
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

  nlohmann::json done = nlohmann::json::array();
  nlohmann::json failed = nlohmann::json::array();
  ExitStatus status = kExitOk;
  std::string firstError;
  for (const Job& job : jobs) {
    const ObjectInfo& o = *tree.Find(job.handle);
    const std::string target = JoinPath(options.directory, job.local);
    std::vector<std::pair<std::string, bool>> parts;  // local path, thumbnail
    if (!options.thumbnailOnly) parts.push_back({target, false});
    // Only objects that say they have a thumbnail are asked for one.
    const uint16_t thumbFormat = o.record.ThumbFormat;
    const bool hasThumbnail = thumbFormat != 0 && thumbFormat != 0x3000;
    if ((options.thumbnail || options.thumbnailOnly) && hasThumbnail) {
      parts.push_back({ThumbnailName(target, thumbFormat), true});
    }
    for (const auto& [local, thumbnail] : parts) {
      if (options.skipExisting && Exists(local)) {
        if (!ctx.options.json) std::cout << "skipped " << Printable(local) << " (exists)\n";
        continue;
      }
      DownloadOptions d;
      d.overwrite = options.overwrite;
      d.progress = ctx.ShowProgress();
      d.thumbnail = thumbnail;
      try {
        MakeParentDirectories(local);
        const uint64_t bytes = DownloadObject(session, device, o, local, d);
        done.push_back({{"handle", o.handle}, {"source", tree.PathOf(o.handle)}, {"path", local},
                        {"bytes", bytes}, {"thumbnail", thumbnail}});
        if (!ctx.options.json) {
          std::cout << Printable(tree.PathOf(o.handle)) << (thumbnail ? " (thumbnail)" : "") << " -> "
                    << Printable(local) << "  " << HumanSize(bytes) << '\n';
        }
      } catch (const ToolError& e) {
        // A file that is already there stops only itself; anything else stops the command.
        if (e.status() != kExitLocalFile || e.result() != 0 || jobs.size() * parts.size() == 1) throw;
        PrintError(e.what());
        failed.push_back({{"source", tree.PathOf(o.handle)}, {"path", local}, {"message", e.what()}});
        if (status == kExitOk) {
          status = e.status();
          firstError = e.what();
        }
      }
    }
  }
  if (ctx.options.json) PrintJson({{"downloaded", done}, {"failed", failed}});
  else if (jobs.empty()) std::cout << "nothing to download\n";
  if (status != kExitOk) {
    throw ToolError(status, std::to_string(failed.size()) + " file(s) not downloaded; first: " + firstError);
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
