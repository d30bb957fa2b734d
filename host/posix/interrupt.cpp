#include "host/interrupt.h"

#include <csignal>
#include <initializer_list>

namespace host {
namespace {

volatile std::sig_atomic_t installed = 0;
InterruptHandler handler = nullptr;

void OnSignal(int signal) {
  if (handler) handler(128 + signal);
}

}  // namespace

void OnInterrupt(InterruptHandler h) {
  handler = h;
  if (installed) return;
  installed = 1;
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: a second signal gets the default action. No SA_RESTART:
  // a signal also ends a blocking wait, for a camera's lock among them.
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace host
