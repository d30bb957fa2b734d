/*
 * Finds the folder of the camera library, loads the library from it and obtains its control
 * object. LibraryDirectory only decides on a path, and a directory the user named is returned
 * unchecked; a wrong one shows up as a ToolError from LoadCameraLibrary.
 */
#include "core/library_loader.h"

#include <cstdlib>
#include <filesystem>

#include "host/dynamic_library.h"
#include "host/module_path.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

std::string ExecutableDirectory() {
  const std::string folder = host::FolderOf(host::ExecutablePath());
  // FolderOf's result ends in a separator, which is cut because callers add their own: "/opt/bin/"
  // becomes "/opt/bin". With no folder known, the current directory stands in.
  return folder.empty() ? "." : folder.substr(0, folder.size() - 1);  // without its separator
}

}  // namespace

std::string LibraryDirectory(const std::string& explicitDirectory) {
  if (!explicitDirectory.empty()) return explicitDirectory;
  // A variable that is set but empty counts as unset.
  if (const char* fromEnvironment = std::getenv("PTPCTL_LIBRARY_DIR"); fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  // The build tree's layout first, then the installed one.
  const std::string self = ExecutableDirectory();
  const std::string inTree = self + "/" PTPCTL_TREE_LIBRARY_DIR;
#ifdef PTPCTL_INSTALLED_LIBRARY_DIR
  const std::string installed = self + "/" + PTPCTL_INSTALLED_LIBRARY_DIR;
  std::error_code error;
  // The installed folder wins only when the tree lacks the library file and the installed folder
  // has it. If neither has it, the tree path is returned and the later load error names that path.
  // The error_code overloads make an unreadable folder count as absent instead of throwing.
  if (!std::filesystem::exists(inTree + "/" PTPCTL_CAMERA_LIBRARY_FILE, error) &&
      std::filesystem::exists(installed + "/" PTPCTL_CAMERA_LIBRARY_FILE, error)) {
    return installed;
  }
#endif
  return inTree;
}

ptpclass::CPTPClass* LoadCameraLibrary(const std::string& directory) {
  const std::string path = directory + "/" PTPCTL_CAMERA_LIBRARY_FILE;
  // Kept loaded for the life of the process: its teardown closes any session
  // still open when the process ends.
  std::string why;
  void* module = host::LoadSharedLibrary(path, &why);
  if (!module) {
    throw ToolError(kExitCameraError, "cannot load the camera library " + path + ": " + why +
                                          " (use --library-dir or PTPCTL_LIBRARY_DIR)");
  }
  using Factory = ptpclass::CPTPClass* (*)();
  // The cast is unchecked: the exported function must take no arguments and return a CPTPClass
  // pointer, as Factory says.
  auto factory = reinterpret_cast<Factory>(host::FindSymbol(module, "pGet_qxCPTPClass"));
  if (!factory) throw ToolError(kExitCameraError, path + " does not export pGet_qxCPTPClass");
  ptpclass::CPTPClass* loaded = factory();
  if (!loaded) throw ToolError(kExitCameraError, path + " returned no camera-control object");
  return loaded;
}

}  // namespace ptpctl
