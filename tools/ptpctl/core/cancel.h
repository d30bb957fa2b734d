// Ctrl-C, SIGTERM and SIGHUP (in a Windows console Ctrl-C, Ctrl-Break and
// closing it): the first asks the running operation to stop through the
// library's cancel path; a second one ends the process at once. On POSIX a
// signal also ends a blocking wait (for the camera's lock among them) inside
// the library.
#pragma once

#include "ptpclass/camera.hpp"

namespace ptpctl {

void InstallCancelHandler();
bool CancelRequested();
// A token the wrapper's own waits watch, cancelled with the above.
const ptpclass::sdk::CancelToken& CancelToken();
// 128 + the signal that cancelled, as a shell reports it: 130 for Ctrl-C,
// 143 for SIGTERM (Ctrl-Break), 129 for SIGHUP (a closed console).
int CancelExitStatus();

}  // namespace ptpctl
