#include "host/interrupt.h"

#include <windows.h>

#include <atomic>

namespace host {
namespace {

std::atomic<InterruptHandler> handler{nullptr};
std::atomic<bool> interrupted{false};
std::atomic<bool> installed{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // FALSE hands the event on to the default handler, which ends the process.
  if (interrupted.exchange(true)) return FALSE;
  int status = 130;
  if (event == CTRL_BREAK_EVENT) status = 143;
  else if (event != CTRL_C_EVENT) status = 129;  // the console closes, the user logs off
  if (const InterruptHandler h = handler.load()) h(status);
  return TRUE;
}

}  // namespace

void OnInterrupt(InterruptHandler h) {
  handler = h;
  if (!installed.exchange(true)) SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace host
