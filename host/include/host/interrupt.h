// Ctrl-C and its relatives (SIGTERM, SIGHUP; on Windows the console's
// Ctrl-C, Ctrl-Break and close events). The first one calls the handler and
// leaves the process running; any later one ends the process at once.
#pragma once

namespace host {

// status: what a shell reports for the event: 130 for Ctrl-C, 143 for a
// request to terminate (SIGTERM, Ctrl-Break), 129 for a hang-up or a
// closed console. The handler runs in a signal handler or on a thread of
// the system's: it may only set an atomic flag.
using InterruptHandler = void (*)(int status);
void OnInterrupt(InterruptHandler handler);

}  // namespace host
