// Ctrl-C: the first press asks the running operation to stop through the
// library's cancel path; a second one ends the process at once.
#pragma once

namespace ptpctl {

void InstallCancelHandler();
bool CancelRequested();

}  // namespace ptpctl
