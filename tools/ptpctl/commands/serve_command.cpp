// serve: runs the virtual camera's responder as a PTP/IP camera until Ctrl-C
// or SIGTERM. Unlike the other commands it does not go through the library:
// it is the camera, not the initiator.
#include "commands/serve_command.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "camera_factory.h"
#include "camera_profile.h"
#include "core/cancel.h"
#include "packets.h"
#include "responder.h"
#include "server.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

constexpr uint32_t kStorageId = 0x00010001;

struct ServeOptions {
  std::string address = "127.0.0.1";
  uint16_t port = ptpip::kDefaultPort;
  std::string storage;
  std::string name = "Virtual Camera";
  uint32_t maxRead = 1 << 20;
  uint32_t idleSeconds = 300;  // 0: an idle initiator keeps the camera
  uint32_t capacityMiB = uint32_t(virtualcam::kDefaultCardCapacity >> 20);
  double chunkIdleTimeout = 30;  // seconds
  std::string profile;           // a camera profile to follow
  std::string replay;            // a recorded trace to answer from
  bool nameGiven = false;        // --name overrides the profile's name
  std::string serial;  // empty: one of its own, from where it is served
  uint32_t busyCaptures = 0;
  uint32_t silentCaptureEvery = 0;
};

bool IsLoopback(const std::string& address) {
  return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

void Run(const ServeOptions& options) {
  std::string dir = options.storage.empty() ? virtualcam::DefaultStorageDirectory() : options.storage;
  if (dir.empty()) {
    throw ToolError(kExitLocalFile, "no home directory for the camera's storage; give --storage");
  }
  if (!virtualcam::PrepareStorageDirectory(dir)) {
    throw ToolError(kExitLocalFile, "cannot use " + dir + " as the camera's storage");
  }
  virtualcam::CameraSettings camera;
  camera.maxReadSize = options.maxRead;
  camera.chunkIdleTimeout = std::chrono::milliseconds(int64_t(options.chunkIdleTimeout * 1000));
  camera.busyCaptures = options.busyCaptures;
  camera.silentCaptureEvery = options.silentCaptureEvery;
  camera = virtualcam::Normalized(camera);
  std::vector<virtualcam::StorageConfig> storages;
  storages.push_back(
      {kStorageId, virtualcam::MakeHostDirectoryStorage(dir, uint64_t(options.capacityMiB) << 20)});

  ptpip::ServerOptions serverOptions;
  serverOptions.address = options.address;
  serverOptions.port = options.port;
  serverOptions.friendlyName = ptpip::ToUtf16(options.name);
  serverOptions.sessionIdleTimeout =
      options.idleSeconds ? ptpip::Millis(options.idleSeconds * 1000) : ptpip::Millis(-1);
  // Each session's start and end, with the peer and why it ended.
  serverOptions.onSessionLog = [](const ptpip::SessionLogEntry& entry) {
    std::cerr << entry.text << std::endl;
  };
  // The camera: a profile (--profile, else PTPCLASS_VIRTUAL_PROFILE) or the
  // options' settings, with what the command line names on top.
  virtualcam::CameraProfile profile;
  std::string error;
  bool present = false;
  if (!options.profile.empty()) {
    if (!virtualcam::LoadCameraProfile(options.profile, &profile, &error)) throw ToolError(kExitUsage, error);
  } else if (!virtualcam::ProfileFromEnvironment(&profile, &present, &error)) {
    throw ToolError(kExitUsage, error);
  } else if (!present) {
    profile = virtualcam::CameraProfile{};
    profile.settings = camera;
  }
  if (!options.replay.empty()) profile.replayTrace = options.replay;
  if (options.nameGiven) profile.friendlyName = options.name;
  if (options.busyCaptures) profile.settings.busyCaptures = options.busyCaptures;
  if (options.silentCaptureEvery) profile.settings.silentCaptureEvery = options.silentCaptureEvery;
  if (!options.serial.empty()) {
    profile.settings.serialNumber = options.serial;
    profile.serialFixed = true;
  }
  auto made = std::make_unique<ptpip::Server>(serverOptions, profile, std::move(storages));
  ptpip::Server& server = *made;
  if (!server.Start(&error)) throw ToolError(kExitUsage, error);
  if (!IsLoopback(options.address)) {
    std::cerr << "warning: PTP/IP has no authentication; anyone who can reach " << options.address
              << " can read, change and delete what " << dir << " holds\n";
  }
  std::cerr << "serving \"" << options.name << "\" from " << dir << "; Ctrl-C stops\n";
  // The port on its own line, so a script that asked for port 0 can read it.
  std::cout << "listening on " << options.address << ":" << server.port() << std::endl;
  while (!CancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  std::cerr << "stopped\n";
}

}  // namespace

void AddServeCommand(CLI::App& app) {
  auto options = std::make_shared<ServeOptions>();
  CLI::App* serve = app.add_subcommand(
      "serve", "Serve the virtual camera over PTP/IP (one initiator at a time) until Ctrl-C");
  serve->add_option("--address", options->address,
                    "Address to listen on (default 127.0.0.1; 0.0.0.0 or :: for every interface)");
  serve->add_option("--port", options->port, "TCP port (default 15740; 0 picks a free one)");
  serve->add_option("--storage", options->storage,
                    "Folder that holds the camera's storage (default: "
                    "~/.local/share/ptpclass/virtual-camera)");
  serve->add_option("--name", options->name, "Friendly name the camera announces")
      ->each([options](const std::string&) { options->nameGiven = true; });
  serve->add_option("--profile", options->profile,
                    "Camera profile (JSON, docs/camera-profiles.md): identity, storages, timing "
                    "and scripted faults");
  serve->add_option("--replay", options->replay,
                    "Answer as the camera recorded in this trace did (recorded with --trace "
                    "--trace-data)");
  serve->add_option("--max-read", options->maxRead,
                    "Largest data phase the camera sends in one transaction, in bytes")
      ->check(CLI::Range(512u, 64u << 20));
  serve->add_option("--capacity-mib", options->capacityMiB,
                    "Capacity of the camera's card in MiB; uploads beyond it are refused "
                    "(default 4096)")
      ->check(CLI::Range(1u, 1u << 24));
  serve->add_option("--idle-timeout", options->idleSeconds,
                    "Seconds without a command after which an initiator's session is ended "
                    "(default 300; 0 never)")
      ->check(CLI::Range(0u, 86400u));
  serve->add_option("--chunk-idle-timeout", options->chunkIdleTimeout,
                    "Seconds the camera keeps a chunked read open without a request (default 30)")
      ->check(CLI::Range(0.01, 86400.0));
  serve->add_option("--serial", options->serial, "Serial number the camera reports (default: one made from its name, address and port)");
  serve->add_option("--busy-captures", options->busyCaptures,
                    "Refuse the first N captures as busy, like a camera still writing (default 0)");
  serve->add_option("--silent-capture-every", options->silentCaptureEvery,
                    "Announce no event for every Nth capture, like a camera that loses them (default 0: none)");
  serve->callback([options] { Run(*options); });
}

}  // namespace ptpctl
