// What every command shares: the global options, the loaded library, the
// chosen camera and its open session, each set up on first use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/camera_selection.h"
#include "core/tool_error.h"

namespace ptpctl {

struct GlobalOptions {
  std::string camera;          // --camera: index, device path or part of the name
  bool virtualCamera = false;  // --virtual
  std::string virtualStorage;  // --virtual-storage DIR
  bool json = false;           // --json
  bool quiet = false;          // --quiet: no progress bar
  std::string libraryDir;      // --library-dir
  double wait = -1;            // --wait: seconds for a camera in use; < 0 for ever
  std::string trace;           // --trace FILE
  bool traceData = false;      // --trace-data: whole data phases in the trace
  std::string profile;         // --profile FILE: the virtual camera's profile
  bool verbose = false;        // --verbose: tell busy retries and reconnects
  uint32_t busyRetries = 8;    // --busy-retries: tries after a busy answer
  std::optional<bool> reconnect;  // --reconnect / --no-reconnect; unset: the command's default
  uint32_t reconnectTries = 10;   // --reconnect-tries
};

class CommandContext {
 public:
  GlobalOptions options;

  const sdk::Library& Library();
  const std::vector<ListedCamera>& Cameras();
  const ListedCamera& Camera();
  // Opened with an event queue of its own (sdk::Session::events()).
  sdk::Session& OpenSession();
  const sdk::DeviceInfo& Info();
  // Ends the session now (also done at destruction); ToolError when it
  // will not close, even on a second try.
  void Close();
  // The progress bar is drawn only on a terminal, and not when asked to be quiet.
  bool ShowProgress() const;

 private:
  // Kept loaded for the life of the process: its teardown closes any session
  // still open when the process ends.
  const sdk::Library* library_ = nullptr;
  std::optional<std::vector<ListedCamera>> cameras_;
  std::optional<sdk::Session> session_;
  std::optional<sdk::DeviceInfo> info_;
};

CommandContext& Context();

}  // namespace ptpctl
