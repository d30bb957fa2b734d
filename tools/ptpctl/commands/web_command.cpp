// web: a tethered-shooting page in the browser, served on this machine.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "core/cancel.h"
#include "core/command_context.h"
#include "commands/commands.h"
#include "files/filename_template.h"
#include "host/console.h"
#include "host/process.h"
#include "text/output.h"
#include "core/tool_error.h"
#include "web/camera_service.h"
#include "web/web_security.h"
#include "web/web_server.h"

namespace ptpctl {
namespace {

struct WebOptions {
  std::string address = "127.0.0.1";
  int port = 8080;
  std::string directory = ".";
  std::string filename;
};

std::vector<ListedCamera> ChosenCameras(CommandContext& ctx) {
  std::vector<ListedCamera> cameras = ListCameras(ctx.Library());
  if (cameras.empty() && !ctx.options.virtualCamera) {
    // The page is worth seeing without a camera: the transport reads its
    // settings on every listing, so the virtual camera can still join.
    host::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "1");
    cameras = ListCameras(ctx.Library());
    if (!cameras.empty()) std::cerr << "ptpctl web: no camera attached; using the virtual camera\n";
  }
  if (ctx.options.camera == "all") {
    if (cameras.empty()) ChooseCamera(cameras, "");  // throws "no camera found"
    return cameras;
  }
  return {ChooseCamera(cameras, ctx.options.camera)};
}

std::string UrlHost(const std::string& address) {
  if (address == "0.0.0.0" || address.empty()) return "127.0.0.1";
  if (address == "::") return "[::1]";
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

void Run(const WebOptions& options) {
  CommandContext& ctx = Context();
  host::IgnoreBrokenPipes();  // a closed tab must not end the server
  std::optional<FilenameTemplate> pattern;
  if (!options.filename.empty()) {
    // The page's files stay inside the output folder.
    if (options.filename[0] == '/') {
      throw ToolError(kExitUsage, "--filename: web names its files inside -o, never at an absolute path");
    }
    pattern.emplace(options.filename);
  }
  std::vector<std::unique_ptr<CameraService>> cameras;
  const std::vector<ListedCamera> chosen = ChosenCameras(ctx);
  for (const ListedCamera& camera : chosen) {
    try {
      cameras.push_back(std::make_unique<CameraService>(ctx.Library(), camera, options.directory, pattern));
    } catch (const ToolError& e) {
      // With --camera all, one camera that will not open leaves the others served.
      if (chosen.size() == 1 || e.status() == kExitCancelled) throw;
      std::cerr << "ptpctl web: " << Printable(camera.name) << ": " << e.what() << '\n';
    }
  }
  if (cameras.empty()) throw ToolError(kExitCameraError, "no camera could be opened");
  const std::string token = RandomToken();
  WebServer server(&cameras, token);
  const int port = server.Bind(options.address, options.port);
  if (!IsLoopbackAddress(options.address)) {
    std::cerr << "ptpctl web: warning: listening on " << options.address
              << ", not only this machine: anybody who can reach it and learns the address "
                 "below can drive the camera\n";
  }
  // The token rides in the fragment, which the browser keeps to the page.
  const std::string url = "http://" + UrlHost(options.address) + ":" + std::to_string(port) + "/#token=" + token;
  if (ctx.options.json) {
    StreamJson({{"url", url}, {"port", port}, {"cameras", cameras.size()}});  // now, not when the run ends
  } else {
    std::cout << "ptpctl web: open " << url << "\n(Ctrl-C stops)" << std::endl;
  }
  std::thread serving([&] { server.Run(); });
  while (!CancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  serving.join();
}

}  // namespace

void AddWebCommand(CLI::App& app) {
  auto options = std::make_shared<WebOptions>();
  CLI::App* web = app.add_subcommand(
      "web", "Serve a tethered-shooting page: live view, capture, gallery and settings in the browser");
  web->add_option("--address", options->address,
                  "Address to listen on (default: 127.0.0.1, this machine only)");
  web->add_option("--port", options->port, "Port to listen on; 0 picks a free one (default: 8080)")
      ->check(CLI::Range(0, 65535));
  web->add_option("--output,-o", options->directory,
                  "Folder that new and downloaded images go into (default: the current one)");
  web->add_option("--filename", options->filename, kFilenameHelp);
  web->footer(
      "The address printed holds a secret for this run; the page works only through it.\n"
      "--camera all serves every attached camera, each in its own view. A file never replaces\n"
      "another: a clash is numbered (IMG_0004_2.JPG). Files keep the camera's capture time.\n\n"
      "Examples:\n  ptpctl web\n  ptpctl web -o shots --filename '%Y%m%d/%f.%C'\n  ptpctl --camera all web --port 9000");
  web->callback([options] { Run(*options); });
}

}  // namespace ptpctl
