#include "host/interrupt.h"

#include <windows.h>

#include <atomic>

#include "lock_cancel.h"

namespace host {
namespace {

std::atomic<InterruptHandler> handler{nullptr};
std::atomic<bool> interrupted{false};
std::atomic<bool> installed{false};
// Below the five seconds the system gives a handler of a closing console.
constexpr DWORD kClosingGraceMilliseconds = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // FALSE hands the event on to the default handler, which ends the process.
  if (interrupted.exchange(true)) return FALSE;
  int status = 130;
  if (event == CTRL_BREAK_EVENT) status = 143;
  else if (event != CTRL_C_EVENT) status = 129;  // the console closes, the user logs off
  if (const InterruptHandler h = handler.load()) h(status);
  // As a signal does on POSIX, the event ends a wait for a camera's lock.
  if (const HANDLE cancel = win32::LockCancelEvent()) SetEvent(cancel);
  // The system ends the process once this returns from a close, log-off or
  // shut-down event: wait here, and the program's own ending wins the race.
  if (status == 129) Sleep(kClosingGraceMilliseconds);
  return TRUE;
}

}  // namespace

void OnInterrupt(InterruptHandler h) {
  handler = h;
  win32::LockCancelEvent();  // made now: the event handler's thread should not have to
  if (!installed.exchange(true)) SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace host
