// serve: put the virtual camera on the network over PTP/IP.
#pragma once

#include <CLI/CLI.hpp>

namespace ptpctl {

void AddServeCommand(CLI::App& app);

}  // namespace ptpctl
