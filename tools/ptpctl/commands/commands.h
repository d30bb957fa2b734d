// Each file under commands/ adds its subcommands to the application.
#pragma once

#include <CLI/CLI.hpp>

namespace ptpctl {

void AddCameraCommands(CLI::App& app);    // list, summary
void AddLsCommand(CLI::App& app);         // ls
void AddGetCommand(CLI::App& app);        // get
void AddPutCommand(CLI::App& app);        // put
void AddObjectCommands(CLI::App& app);    // rm, protect, format
void AddCaptureCommand(CLI::App& app);    // capture
void AddPropertyCommands(CLI::App& app);  // props, get-prop, set-prop
void AddEventsCommand(CLI::App& app);     // events
void AddRawCommand(CLI::App& app);        // raw
void AddTetherCommand(CLI::App& app);     // tether
void AddLiveviewCommand(CLI::App& app);   // liveview
void AddWebCommand(CLI::App& app);        // web
void AddDoctorCommand(CLI::App& app);     // doctor

}  // namespace ptpctl
