// Loads libptpclass.so at run time and hands out its CPTPClass object. ptpctl
// reaches the library through nothing else.
#pragma once

#include <string>

#include "ptpclass/cptpclass.h"

namespace ptpctl {

// Where the library is looked for: the explicit directory when not empty,
// else $PTPCTL_LIBRARY_DIR, else ../lib beside this executable (the build
// tree), else the installed library folder (../lib/ptpclass).
std::string LibraryDirectory(const std::string& explicitDirectory);

// Loads <directory>/libptpclass.so and returns its object (CommandContext keeps it);
// throws a ToolError when the library or its factory is missing.
ptpclass::CPTPClass* LoadCameraLibrary(const std::string& directory);

}  // namespace ptpctl
