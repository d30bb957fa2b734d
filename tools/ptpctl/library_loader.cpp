#include "library_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "tool_error.h"

namespace ptpctl {
namespace {

std::string ExecutableDirectory() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string path(self, size_t(n));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string LibraryDirectory(const std::string& explicitDirectory) {
  if (!explicitDirectory.empty()) return explicitDirectory;
  if (const char* fromEnvironment = std::getenv("PTPCTL_LIBRARY_DIR"); fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  // The build tree's layout first, then the installed one.
  const std::string self = ExecutableDirectory();
  const std::string inTree = self + "/../lib";
#ifdef PTPCTL_INSTALLED_LIBRARY_DIR
  const std::string installed = self + "/" + PTPCTL_INSTALLED_LIBRARY_DIR;
  if (access((inTree + "/libptpclass.so").c_str(), F_OK) != 0 &&
      access((installed + "/libptpclass.so").c_str(), F_OK) == 0) {
    return installed;
  }
#endif
  return inTree;
}

ptpclass::CPTPClass* LoadCameraLibrary(const std::string& directory) {
  const std::string path = directory + "/libptpclass.so";
  // Kept loaded for the life of the process: its teardown closes any session
  // still open when the process ends.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    throw ToolError(kExitCameraError, "cannot load the camera library " + path + ": " +
                                          (why ? why : "unknown error") +
                                          " (use --library-dir or PTPCTL_LIBRARY_DIR)");
  }
  using Factory = ptpclass::CPTPClass* (*)();
  auto factory = reinterpret_cast<Factory>(dlsym(module, "pGet_qxCPTPClass"));
  if (!factory) throw ToolError(kExitCameraError, path + " does not export pGet_qxCPTPClass");
  ptpclass::CPTPClass* loaded = factory();
  if (!loaded) throw ToolError(kExitCameraError, path + " returned no camera-control object");
  return loaded;
}

}  // namespace ptpctl
