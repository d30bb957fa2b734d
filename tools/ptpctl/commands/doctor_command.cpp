// doctor: what stops a camera from working, and the fix for each cause.
#include <iostream>

#include "commands/commands.h"
#include "core/command_context.h"
#include "features/doctor.h"
#include "text/output.h"

namespace ptpctl {

// Prints the report from RunDoctor as text or JSON, then fails the command if the report counts at
// least one problem.
void AddDoctorCommand(CLI::App& app) {
  CLI::App* doctor = app.add_subcommand(
      "doctor", "Check what stops a camera from working (USB mode, permissions, another program, "
                "the camera's lock, network cameras) and say how to fix it");
  doctor->footer(
      "Exit status 0 when nothing is wrong, 1 when a problem was found.\n\n"
      "Examples:\n  ptpctl doctor\n  ptpctl --json doctor");
  doctor->callback([] {
    const DoctorReport report = RunDoctor();
    if (Context().options.json) PrintJson(report.Json());
    else std::cout << report.Text();
    // Thrown after printing, so the full report is out before its summary becomes the command's
    // error message.
    if (report.Problems() > 0) throw ToolError(kExitCameraError, report.Summary());
  });
}

}  // namespace ptpctl
