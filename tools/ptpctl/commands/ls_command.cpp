// ls: the camera's folders and files as a tree, with sizes and dates.
#include <iostream>
#include <memory>

#include "core/command_context.h"
#include "commands/commands.h"
#include "features/object_tree.h"
#include "text/output.h"
#include "text/ptp_names.h"

namespace ptpctl {
namespace {

// Reads the camera's object tree once and shows it as an indented tree, a flat list of files or
// JSON. Run turns the path into targets, one per storage when no path is given, and treats each
// target as a storage, a folder or a single file. PrintTree and CollectJson walk the folders
// recursively with the same depth limit, while Line, Details and ObjectJson format the single
// objects. In a target, handle 0 means the storage itself.
struct LsOptions {
  std::string path;
  bool flat = false;
};

// Describes one object for --json. Text fields are passed on unchanged here, whereas the text
// output sends names through Printable first.
nlohmann::json ObjectJson(const ObjectTree& tree, const sdk::ObjectInfo& o) {
  const ptpclass::ObjectInfoRecord r = o.record;
  nlohmann::json j = {{"handle", o.handle},
                      {"name", o.filename()},
                      {"path", tree.PathOf(o.handle)},
                      {"storage", Hex32(r.StorageID)},
                      {"folder", o.isFolder()},
                      {"format", FormatName(r.ObjectFormat)},
                      {"size", uint32_t(r.ObjectCompressedSize)},
                      {"protected", r.ProtectionStatus != 0},
                      {"captured", TimeJson(r.captureTime)},
                      {"modified", TimeJson(r.modificationTime)}};
  // Pixel size and thumbnail are left out for folders, so a script should test "folder" before
  // reading them.
  if (!o.isFolder()) {
    j["width"] = uint32_t(r.ImagePixWidth);
    j["height"] = uint32_t(r.ImagePixHeight);
    j["thumbnail"] = {{"format", FormatName(r.ThumbFormat)}, {"size", uint32_t(r.ThumbCompressedSize)}};
  }
  return j;
}

// "  123 KiB  2026-12-22 16:52:10  640x480"
std::string Details(const sdk::ObjectInfo& o) {
  const ptpclass::ObjectInfoRecord r = o.record;
  // A folder gets no details, which leaves its line as just the name and a slash.
  if (o.isFolder()) return "";
  std::string line = "  " + HumanSize(r.ObjectCompressedSize);
  // The modification time is preferred and the capture time stands in when it is 0; with neither,
  // the date may be empty and is then left out.
  std::string when = FormatTime(r.modificationTime ? r.modificationTime : r.captureTime);
  if (!when.empty()) line += "  " + when;
  // Both sides must be nonzero, so a file without image dimensions shows no "0x0".
  if (r.ImagePixWidth && r.ImagePixHeight) {
    line += "  " + std::to_string(r.ImagePixWidth) + "x" + std::to_string(r.ImagePixHeight);
  }
  if (r.ProtectionStatus) line += "  [protected]";
  return line;
}

std::string Line(const sdk::ObjectInfo& o) {
  // An object without a name is shown by its handle, for example #42, the form other commands
  // accept.
  const std::string name = Printable(o.filename().empty() ? "#" + std::to_string(o.handle) : o.filename());
  return o.isFolder() ? name + "/" : name + Details(o);
}

// Prints the children of one folder, going into a subfolder right after its own line. The caller
// passes the indent built so far and starts with depth 0, so at most 65 levels are shown.
void PrintTree(const ObjectTree& tree, uint32_t storageId, uint32_t folder, const std::string& indent,
               size_t depth) {
  if (depth > 64) return;  // a camera's parent links are not trusted to end
  const std::vector<uint32_t> children = tree.Children(storageId, folder);
  for (size_t i = 0; i < children.size(); ++i) {
    const bool last = i + 1 == children.size();
    // The handles come from this same tree, so Find is expected to know them and the result is not
    // checked.
    const sdk::ObjectInfo& o = *tree.Find(children[i]);
    std::cout << indent << (last ? "└── " : "├── ") << Line(o) << '\n';
    // Below a last child the indent grows by four blanks, otherwise by a bar, so the vertical line
    // runs on just where more siblings follow.
    if (o.isFolder()) PrintTree(tree, storageId, o.handle, indent + (last ? "    " : "│   "), depth + 1);
  }
}

// Appends to one flat array, a folder before its contents; the nesting can be recovered from each
// object's path.
void CollectJson(const ObjectTree& tree, uint32_t storageId, uint32_t folder, nlohmann::json* out,
                 size_t depth) {
  if (depth > 64) return;
  for (uint32_t h : tree.Children(storageId, folder)) {
    const sdk::ObjectInfo& o = *tree.Find(h);
    out->push_back(ObjectJson(tree, o));
    if (o.isFolder()) CollectJson(tree, storageId, h, out, depth + 1);
  }
}

void Run(const LsOptions& options) {
  CommandContext& ctx = Context();
  const ObjectTree tree = ObjectTree::Read(ctx.OpenSession());
  std::vector<ObjectTree::Target> targets;
  if (options.path.empty() || options.path == "/") {
    // One target per storage with handle 0, so the code below handles "everything" and a single
    // path alike.
    for (const sdk::StorageInfo& s : tree.storages()) targets.push_back({s.id, 0});
  } else {
    targets.push_back(tree.Resolve(options.path));
  }
  if (ctx.options.json) {
    nlohmann::json objects = nlohmann::json::array();
    for (const ObjectTree::Target& t : targets) {
      const sdk::ObjectInfo* o = t.handle ? tree.Find(t.handle) : nullptr;
      // A named folder is listed itself, followed by its contents. A file adds just its own entry,
      // and a storage adds just its contents.
      if (o) objects.push_back(ObjectJson(tree, *o));
      if (!o || o->isFolder()) CollectJson(tree, t.storageId, t.handle, &objects, 0);
    }
    PrintJson({{"objects", objects}});
    return;
  }
  for (const ObjectTree::Target& t : targets) {
    const sdk::ObjectInfo* o = t.handle ? tree.Find(t.handle) : nullptr;
    // A single file prints as one line with its full path, with or without --flat.
    if (o && !o->isFolder()) {
      std::cout << Printable(tree.PathOf(o->handle)) << Details(*o) << '\n';
      continue;
    }
    if (o) {
      std::cout << Printable(tree.PathOf(o->handle)) << "/\n";
    } else {
      // Looks up the storage by id to add its label and free space. If none matches, the title is
      // just the id.
      std::string title = "storage " + Hex32(t.storageId);
      for (const sdk::StorageInfo& s : tree.storages()) {
        if (s.id != t.storageId) continue;
        // The description is preferred; the volume label is used when it is empty, and with both
        // empty the parentheses are dropped.
        const std::string label = s.description.empty() ? s.volumeLabel : s.description;
        if (!label.empty()) title += " (" + Printable(label) + ")";
        const uint64_t free = s.freeBytes;
        const uint64_t capacity = s.maxCapacity;
        title += ", " + HumanSize(free) + " free of " + HumanSize(capacity);
      }
      std::cout << title << '\n';
    }
    if (options.flat) {
      // FilesBelow yields files, so this listing has no lines for the folders between them.
      for (uint32_t h : tree.FilesBelow(t.storageId, t.handle)) {
        std::cout << Printable(tree.PathOf(h)) << Details(*tree.Find(h)) << '\n';
      }
    } else {
      PrintTree(tree, t.storageId, t.handle, "", 0);
    }
  }
}

}  // namespace

// The options are shared with the callback because CLI11 fills them after this function has
// returned.
void AddLsCommand(CLI::App& app) {
  auto options = std::make_shared<LsOptions>();
  CLI::App* ls = app.add_subcommand("ls", "Show the camera's folders and files as a tree, with sizes and dates");
  ls->add_option("path", options->path, "Folder or file on the camera (default: every storage)");
  ls->add_flag("--flat,-f", options->flat, "One file per line with its full path, instead of a tree");
  ls->footer(
      "Handles (`handle` in --json, #N for other commands) are the camera's numbers for one\n"
      "session: a camera may number its objects anew every time, so scripts should use paths.\n\n"
      "Examples:\n  ptpctl ls\n  ptpctl ls DCIM/100VIRT\n  ptpctl ls --flat\n  ptpctl --json ls");
  ls->callback([options] { Run(*options); });
}

}  // namespace ptpctl
