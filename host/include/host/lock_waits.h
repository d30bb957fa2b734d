// Seeing that this process waits for a file lock, who holds it, and ending
// the wait. Linux shows the locks and their holders in /proc and a signal
// ends a blocking wait; Windows offers neither for the camera's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

// Whether this host can do any of it; when not, the calls below do nothing.
bool CanWatchLockWaits();
// The system's table of file locks (the text of /proc/locks).
std::string FileLockTable();
// A running process's program name and user; "" when unknown.
std::string ProcessProgram(int pid);
std::string ProcessUser(int pid);

// Called on the thread that will wait: from then on WakeWaiter(token) makes
// a blocking wait on that thread fail, where it would otherwise go on.
uintptr_t PrepareWaiter();
void WakeWaiter(uintptr_t token);
// Runs start (which starts a thread) so that the new thread takes none of
// the signals meant for the waiting one.
void StartWatcher(const std::function<void()>& start);

}  // namespace host
