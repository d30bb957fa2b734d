// --hook CMD: a user's program run after each file. CMD is split into words
// like a simple shell line (quotes, backslashes) but never run by a shell;
// what the camera says reaches the program only through its environment, so
// no camera text can change what runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ptpctl {

struct HookEvent {
  std::string action;      // "download" or "new-object" (--no-download)
  std::string localPath;   // "" without a download
  std::string cameraPath;  // "DCIM/100VIRT/IMG_0004.JPG"
  std::string camera;      // the listed camera name
  uint64_t size = 0;
  int64_t captureTime = 0;  // seconds since 1970
  uint32_t handle = 0;
};

// "a 'b c' d\ e" -> {"a", "b c", "d e"}. Throws a ToolError (bad arguments)
// for an unfinished quote or an empty line.
std::vector<std::string> SplitCommandLine(const std::string& line);

// A local path as a hook is given it: never a bare word that a program could
// read as an option ("-rf" -> "./-rf"); absolute paths as they are.
std::string HookPath(const std::string& path);

// The variables a hook sees: PTPCTL_ACTION, PTPCTL_FILE, PTPCTL_CAMERA_PATH,
// PTPCTL_CAMERA, PTPCTL_SIZE, PTPCTL_CAPTURE_TIME (ISO 8601, UTC),
// PTPCTL_CAPTURE_EPOCH and PTPCTL_HANDLE.
std::vector<std::string> HookEnvironment(const HookEvent& event);

class Hook {
 public:
  explicit Hook(const std::string& command) : argv_(SplitCommandLine(command)) {}
  // Runs the program (found on PATH) and waits for it; its standard output
  // goes to ptpctl's standard error so that results on standard output stay
  // clean. Returns its exit status, 128 + a signal, or -1 when it could not
  // start (errno in *error).
  int Run(const HookEvent& event, int* error) const;
  const std::string& program() const { return argv_.front(); }

 private:
  std::vector<std::string> argv_;
};

}  // namespace ptpctl
