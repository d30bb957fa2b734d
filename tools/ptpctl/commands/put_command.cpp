// put: upload local files to the camera.
#include <iostream>
#include <memory>

#include "core/command_context.h"
#include "commands/commands.h"
#include "files/file_names.h"
#include "features/object_tree.h"
#include "text/output.h"
#include "text/ptp_names.h"
#include "core/tool_error.h"
#include "files/upload.h"
#include "host/files.h"

namespace ptpctl {
namespace {

// CLI11's own file check reads the name in another code page than the host
// layer on Windows; ask the host layer, which reads it as given.
CLI::Validator LocalFile() {
  return CLI::Validator(
      [](std::string& path) {
        host::EntryInfo entry;
        // CLI11 takes an empty string as success and any other text as the error message. A folder
        // exists but is refused as well, since only plain files pass.
        return host::PathInfo(path, &entry) && entry.kind == host::EntryKind::kFile
                   ? std::string()
                   : "File does not exist: " + path;
      },
      "FILE");
}


// An empty folder means the top of the first storage, and an empty name means each file keeps its
// local name.
struct PutOptions {
  std::vector<std::string> files;
  std::string folder;
  std::string name;
};

// Cuts the path after its last slash, once trailing slashes are gone: pics/a.jpg has its slash at
// 4 and gives a.jpg, pics/ gives pics, and a path without a slash comes back whole.
std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

void Run(const PutOptions& options) {
  CommandContext& ctx = Context();
  // Several files under one name make no sense, and this is refused before a session is opened.
  if (!options.name.empty() && options.files.size() != 1) {
    throw ToolError(kExitUsage, "--name needs exactly one file");
  }
  sdk::Session& session = ctx.OpenSession();
  const sdk::DeviceInfo& device = ctx.Info();
  const ObjectTree tree = ObjectTree::Read(session);
  if (tree.storages().empty()) throw ToolError(kExitNotFound, "the camera has no storage");
  // Handle 0 is the top of the storage; it stays in force when --to is absent or is a single
  // slash.
  ObjectTree::Target where{tree.storages().front().id, 0};
  if (!options.folder.empty() && options.folder != "/") {
    where = tree.Resolve(options.folder);
    // A target with handle 0 has no object to look up, so o is null and the file test is skipped.
    const sdk::ObjectInfo* o = where.handle ? tree.Find(where.handle) : nullptr;
    if (o && !o->isFolder()) throw ToolError(kExitUsage, options.folder + " is a file, not a folder");
  }
  // The folder's path as ls shows it, for the paths of the new files.
  std::string folder = where.handle ? tree.PathOf(where.handle) : tree.StoragePrefix(where.storageId);
  // An empty prefix stays empty, so a new file is shown as a.jpg and not as /a.jpg.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  nlohmann::json sent = nlohmann::json::array();
  for (const std::string& file : options.files) {
    const std::string name = options.name.empty() ? BaseName(file) : options.name;
    const UploadResult r =
        UploadFile(session, device, file, name, where.storageId, where.handle, ctx.ShowProgress());
    // A camera may choose another name (a_2.jpg beside an a.jpg): report its choice.
    std::string chosen = name;
    // The file is already on the camera at this point, so a failed lookup only means the requested
    // name is reported. Cancelling is passed on and ends the run.
    try {
      const std::string stored = Take(session.GetObjectInfo(r.handle), "reading the information of object " + std::to_string(r.handle)).filename();
      if (!stored.empty()) chosen = stored;
    } catch (const ToolError& e) {
      if (e.status() == kExitCancelled) throw;
    }
    nlohmann::json j = {{"source", file}, {"target", folder + chosen}, {"name", chosen}, {"handle", r.handle},
                        {"storage", Hex32(r.storageId)}, {"size", r.bytes}};
    // Present only when the camera chose another name, so its presence alone tells a script about
    // the renaming.
    if (chosen != name) j["requestedName"] = name;
    sent.push_back(j);
    if (!ctx.options.json) {
      std::cout << Printable(file) << " -> " << Printable(folder + chosen) << "  " << HumanSize(r.bytes);
      if (chosen != name) std::cout << "  (the camera renamed " << Printable(name) << ")";
      std::cout << '\n';
    }
  }
  PrintJson({{"uploaded", sent}});
}

}  // namespace

void AddPutCommand(CLI::App& app) {
  auto options = std::make_shared<PutOptions>();
  CLI::App* put = app.add_subcommand("put", "Upload local files to the camera");
  // The check runs on each file during parsing, so one missing file stops the command before
  // anything is uploaded.
  put->add_option("files", options->files, "Local files to upload")->required()->check(LocalFile());
  put->add_option("--to", options->folder, "Folder on the camera (default: the top of the first storage)");
  put->add_option("--name,-n", options->name, "Name on the camera (one file only; default: the local name)");
  put->footer("Examples:\n  ptpctl put photo.jpg\n  ptpctl put a.jpg b.jpg --to DCIM/100VIRT\n"
              "  ptpctl put local.jpg --name IMG_0100.JPG");
  put->callback([options] { Run(*options); });
}

}  // namespace ptpctl
