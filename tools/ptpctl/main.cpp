// ptpctl: drive a camera from a shell through libptpclass.so.
#include <iostream>

#include <CLI/CLI.hpp>

#include "core/cancel.h"
#include "core/command_context.h"
#include "commands/commands.h"
#include "host/process.h"
#include "text/output.h"
#include "text/result_names.h"
#include "core/tool_error.h"

#ifdef PTPCTL_HAVE_SERVE
#include "commands/serve_command.h"
#endif

namespace {

int Fail(const ptpctl::ToolError& e, nlohmann::json* error) {
  ptpctl::PrintError(e.what());
  *error = ptpctl::ErrorJson(e);
  return ptpctl::ExitStatusOf(e);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "ptpctl drives digital still cameras over PTP through " PTPCTL_CAMERA_LIBRARY_FILE ": list them, read\n"
      "what they hold, download and upload images, capture, change properties and watch events.\n"
      "Paths on the camera are shown by `ptpctl ls`; `#N` names an object by its handle, a\n"
      "number the camera may give anew in every session: prefer paths in scripts.\n"
      "Exit status: 0 success, 1 the camera or library failed, 2 bad arguments, 3 a local file\n"
      "problem, 4 no such camera, object or property, 5 the camera is in use (--wait), 6 the camera stopped\n"
      "answering and did not come back, 130\n"
      "cancelled (Ctrl-C; 143 SIGTERM, 129 SIGHUP); docs/ptpctl.md lists them all.",
      "ptpctl"};
  // A path such as /home/user/x.jpg is a file, not a Windows-style option.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.fallthrough();
  ptpctl::GlobalOptions& options = ptpctl::Context().options;
  app.add_option("--camera,-c", options.camera,
                 "Camera to use: its index in `ptpctl list`, its device path, or part of its name "
                 "(default: the first); capture, tether and get take several (-c 0,1 or -c all)")
      ->delimiter(',')
      ->multi_option_policy(CLI::MultiOptionPolicy::Join);
  app.add_option("--trace", options.trace,
                 "Write every PTP container sent and received to FILE, for bug reports");
  app.add_flag("--trace-data", options.traceData,
               "With --trace, write every data phase whole (large; off by default)");
  app.add_option("--profile", options.profile,
                 "Camera profile (JSON, docs/camera-profiles.md) the virtual camera follows "
                 "(sets PTPCLASS_VIRTUAL_PROFILE)");
  app.add_flag("--virtual", options.virtualCamera,
               "Use the built-in virtual camera (sets PTPCLASS_VIRTUAL_CAMERA=1 for this process)");
  app.add_option("--virtual-storage", options.virtualStorage,
                 "Folder that holds the virtual camera's storage (default: "
                 "~/.local/share/ptpclass/virtual-camera)");
  app.add_option("--wait", options.wait,
                 "Seconds to wait for a camera that another program is using (default: as long as it "
                 "takes; 0: fail at once, with exit status 5)")
      ->check(CLI::Range(0.0, 1e7));
  app.add_flag("--verbose,-v", options.verbose, "Tell busy retries and reconnects on standard error");
  app.add_option("--busy-retries", options.busyRetries,
                 "Times to ask again, with doubling waits (0.1 s up to 2 s), a camera that answers busy (default 8)")
      ->check(CLI::Range(0u, 1000u));
  app.add_flag_function("--reconnect", [&options](int64_t) { options.reconnect = true; },
                        "Reopen a camera that stopped answering or dropped (default for tether and web)");
  app.add_flag_function("--no-reconnect", [&options](int64_t) { options.reconnect = false; },
                        "End at once when the camera stops answering");
  app.add_option("--reconnect-tries", options.reconnectTries,
                 "Attempts to reopen a lost camera, waits growing to 5 s, before giving up with status 6 (default 10)")
      ->check(CLI::Range(1u, 100000u));
  app.add_flag("--json", options.json, "Print results as JSON on standard output, for scripts");
  app.add_flag("--quiet,-q", options.quiet, "No progress bar");
  app.add_option("--library-dir", options.libraryDir,
                 "Folder holding " PTPCTL_CAMERA_LIBRARY_FILE " (default: $PTPCTL_LIBRARY_DIR, else " PTPCTL_LIBRARY_DIR_DEFAULT ")");
  app.set_version_flag("--version", "ptpctl " PTPCTL_VERSION);  // the project's version, from CMake
  app.footer(
      "Global options go before or after the command. `ptpctl COMMAND --help` shows each\n"
      "command's options and examples; docs/ptpctl.md has them all.\n\n"
      "Examples:\n  ptpctl --virtual list\n  ptpctl --virtual summary\n  ptpctl --virtual get --all\n"
      "  ptpctl --json ls\n  ptpctl set-prop whitebalance daylight");

  ptpctl::AddCameraCommands(app);
  ptpctl::AddLsCommand(app);
  ptpctl::AddGetCommand(app);
  ptpctl::AddPutCommand(app);
  ptpctl::AddObjectCommands(app);
  ptpctl::AddCaptureCommand(app);
  ptpctl::AddPropertyCommands(app);
  ptpctl::AddEventsCommand(app);
  ptpctl::AddRawCommand(app);
  ptpctl::AddTetherCommand(app);
  ptpctl::AddLiveviewCommand(app);
  ptpctl::AddDoctorCommand(app);
#ifdef PTPCTL_HAVE_WEB
  ptpctl::AddWebCommand(app);
#endif
#ifdef PTPCTL_HAVE_SERVE
  ptpctl::AddServeCommand(app);
#endif

  // A command without a footer of its own would show the program's.
  for (CLI::App* command : app.get_subcommands({})) {
    if (command->get_footer() == app.get_footer()) {
      command->footer("docs/ptpctl.md describes every command and option.");
    }
  }
  ptpctl::InstallCancelHandler();
  int status = ptpctl::kExitOk;
  nlohmann::json error;  // the failure, for the JSON document
  try {
    // UTF-8, as the file layer takes them (Windows gives its ANSI code page).
    const std::vector<std::string> arguments = host::CommandLineArguments(argc, argv);
    std::vector<const char*> words;
    for (const std::string& a : arguments) words.push_back(a.c_str());
    app.parse(int(words.size()), words.data());
  } catch (const CLI::Success& e) {  // --help, --help-all, --version
    status = app.exit(e);
  } catch (const CLI::ParseError& e) {
    const std::vector<std::string> extra = app.remaining();
    if (app.get_subcommands().empty() && !extra.empty()) {
      // A word that is no command: name it instead of asking for a command.
      status = Fail(ptpctl::ToolError(ptpctl::kExitUsage, "unknown command \"" + extra.front() +
                                                               "\" (ptpctl --help lists them)"),
                    &error);
    } else {
      app.exit(e);
      status = ptpctl::kExitUsage;
      error = ptpctl::ErrorJson(ptpctl::ToolError(ptpctl::kExitUsage, e.what()));
    }
  } catch (const ptpctl::ToolError& e) {
    status = Fail(e, &error);
  } catch (const std::bad_alloc&) {
    status = Fail(ptpctl::ToolError(ptpctl::kExitCameraError, "out of memory"), &error);
  } catch (const std::exception& e) {
    status = Fail(ptpctl::ToolError(ptpctl::kExitCameraError, std::string("internal error: ") + e.what()), &error);
  }
  // Close the camera's session before the library goes at exit.
  try {
    ptpctl::Context().Close();
  } catch (const ptpctl::ToolError& e) {
    nlohmann::json closeError;
    const int closeStatus = Fail(e, &closeError);
    if (status == 0) {
      status = closeStatus;
      error = closeError;
    }
  }
  // A usage error may come before --json was parsed: the word anywhere asks for it.
  for (int i = 1; i < argc && !options.json; ++i) options.json = std::string(argv[i]) == "--json";
  if (options.json) ptpctl::FinishJson(error);
  return status;
}
