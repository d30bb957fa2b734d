// rm, protect and format: changing what the camera holds.
#include <iostream>
#include <memory>

#include "core/command_context.h"
#include "commands/commands.h"
#include "host/console.h"
#include "features/object_tree.h"
#include "text/output.h"
#include "text/ptp_names.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

// Runs the three subcommands that change what the camera holds: deleting objects, setting or
// clearing their protection, and erasing a storage. AddObjectCommands gives each subcommand an
// options struct that CLI11 fills while parsing, and the callback then hands it to the matching
// Run function. Deleting and protecting first read the object tree and turn paths into handles
// through it; formatting works on storage ids and needs either a typed confirmation or --yes.
// Results go to standard output as text or as one JSON document.
struct RmOptions {
  std::vector<std::string> paths;
  bool recursive = false;
};

struct ProtectOptions {
  std::vector<std::string> paths;
  bool off = false;
};

struct FormatOptions {
  std::string storage;
  bool yes = false;
};

// Works in two passes: the first turns every path into a handle and may refuse, the second
// deletes. A bad third path therefore stops the command before the first object is gone.
void RunRm(const RmOptions& options) {
  CommandContext& ctx = Context();
  sdk::Session& session = ctx.OpenSession();
  const ObjectTree tree = ObjectTree::Read(session);
  std::vector<uint32_t> handles;
  for (const std::string& path : options.paths) {
    const ObjectTree::Target t = tree.Resolve(path);
    // Handle 0 stands for a storage itself, so it gives a null object and ends in the error below.
    const sdk::ObjectInfo* o = t.handle ? tree.Find(t.handle) : nullptr;
    if (!o) throw ToolError(kExitUsage, "rm removes files and folders, not a whole storage (see ptpctl format)");
    if (o->isFolder() && !options.recursive) {
      throw ToolError(kExitUsage, path + " is a folder: use --recursive to remove it with everything in it");
    }
    handles.push_back(o->handle);
  }
  nlohmann::json removed = nlohmann::json::array();
  for (uint32_t h : handles) {
    // The path comes from the tree read before the first deletion, not from the camera's present
    // state.
    const std::string path = tree.PathOf(h);
    Take(session.Delete(h), "removing " + path);
    removed.push_back({{"handle", h}, {"path", path}});
    if (!ctx.options.json) std::cout << "removed " << Printable(path) << '\n';
  }
  if (ctx.options.json) PrintJson({{"removed", removed}});
}

void RunProtect(const ProtectOptions& options) {
  CommandContext& ctx = Context();
  sdk::Session& session = ctx.OpenSession();
  const ObjectTree tree = ObjectTree::Read(session);
  nlohmann::json changed = nlohmann::json::array();
  // Each path is resolved and changed in turn, so objects ahead of a failing path keep their new
  // state.
  for (const std::string& path : options.paths) {
    const ObjectTree::Target t = tree.Resolve(path);
    if (!t.handle) throw ToolError(kExitUsage, "protect works on files and folders, not a whole storage");
    Take(session.Protect(t.handle, !options.off),
                std::string(options.off ? "unprotecting " : "protecting ") + path);
    changed.push_back({{"handle", t.handle}, {"path", tree.PathOf(t.handle)}, {"protected", !options.off}});
    if (!ctx.options.json) {
      std::cout << (options.off ? "unprotected " : "protected ") << Printable(tree.PathOf(t.handle)) << '\n';
    }
  }
  if (ctx.options.json) PrintJson({{"changed", changed}});
}

void RunFormat(const FormatOptions& options) {
  CommandContext& ctx = Context();
  sdk::Session& session = ctx.OpenSession();
  const std::vector<uint32_t> ids = Take(session.StorageIds(), "listing the camera's storages");
  if (ids.empty()) throw ToolError(kExitNotFound, "the camera has no storage");
  uint32_t storageId = ids.front();
  if (!options.storage.empty()) {
    char* end = nullptr;
    const unsigned long long id = std::strtoull(options.storage.c_str(), &end, 16);
    bool known = false;
    // Compared at full width: 100010001 in hex must not match storage 00010001 by losing its top
    // bits.
    for (uint32_t i : ids) known = known || i == id;
    // Rejects trailing characters, input without a digit and values above 32 bits. This comes
    // before the lookup result is used, so a malformed id is a usage error and not a missing
    // storage.
    if (*end || end == options.storage.c_str() || id > 0xFFFFFFFF) {
      throw ToolError(kExitUsage, "\"" + options.storage + "\" is not a storage id (hex, as summary shows it)");
    }
    if (!known) throw ToolError(kExitNotFound, "the camera has no storage " + options.storage);
    storageId = uint32_t(id);
  }
  // Read before the question so that the prompt can show the description; if this fails, nothing
  // has been erased.
  const sdk::StorageInfo info = Take(session.GetStorageInfo(storageId), "reading storage " + std::to_string(storageId) + "'s information");
  if (!options.yes) {
    if (!host::IsTerminal(host::Stream::kInput)) {
      throw ToolError(kExitUsage, "format erases every file on storage " + Hex32(storageId) +
                                      "; give --yes to do it without a terminal to confirm on");
    }
    // The prompt goes to standard error, which keeps standard output for the result or the JSON.
    std::cerr << "Erase every file on storage " << Hex32(storageId);
    if (!info.description.empty()) std::cerr << " (" << Printable(info.description) << ")";
    std::cerr << "? Type yes to go on: " << std::flush;
    std::string answer;
    // Only the exact line yes goes on; y, YES, an empty line and end of input all refuse.
    if (!std::getline(std::cin, answer) || answer != "yes") {
      throw ToolError(kExitUsage, "not formatted");
    }
  }
  Take(session.Format(storageId),
              "formatting storage " + Hex32(storageId));
  if (ctx.options.json) PrintJson({{"formatted", Hex32(storageId)}});
  else std::cout << "formatted storage " << Hex32(storageId) << '\n';
}

}  // namespace

// CLI11 keeps references to the option fields and writes them during parsing, after this function
// has returned. The shared pointer captured by each callback keeps the struct alive until then.
void AddObjectCommands(CLI::App& app) {
  auto rm = std::make_shared<RmOptions>();
  CLI::App* rmCommand = app.add_subcommand("rm", "Delete files (and, with --recursive, folders) on the camera");
  rmCommand->add_option("paths", rm->paths, "Files or folders on the camera, or #HANDLE")->required();
  rmCommand->add_flag("--recursive,-r", rm->recursive, "Also delete folders with everything in them");
  rmCommand->footer("Examples:\n  ptpctl rm DCIM/100VIRT/IMG_0001.JPG\n  ptpctl rm --recursive DCIM/100VIRT");
  rmCommand->callback([rm] { RunRm(*rm); });

  auto protect = std::make_shared<ProtectOptions>();
  CLI::App* protectCommand =
      app.add_subcommand("protect", "Make files on the camera read-only (or writable again with --off)");
  protectCommand->add_option("paths", protect->paths, "Files or folders on the camera, or #HANDLE")->required();
  protectCommand->add_flag("--off", protect->off, "Remove the protection");
  protectCommand->footer("Examples:\n  ptpctl protect DCIM/100VIRT/IMG_0001.JPG\n  ptpctl protect --off '#3'");
  protectCommand->callback([protect] { RunProtect(*protect); });

  auto format = std::make_shared<FormatOptions>();
  CLI::App* formatCommand = app.add_subcommand(
      "format", "Erase a storage of the camera (asks for confirmation unless --yes is given)");
  formatCommand->add_option("storage", format->storage, "Storage id in hex, as summary shows it (default: the first)");
  formatCommand->add_flag("--yes,-y,--force", format->yes, "Do not ask for confirmation");
  formatCommand->footer(
      "Without --yes, format asks on the terminal and refuses when there is none.\n\n"
      "Examples:\n  ptpctl format\n  ptpctl format 00010001 --yes");
  formatCommand->callback([format] { RunFormat(*format); });
}

}  // namespace ptpctl
