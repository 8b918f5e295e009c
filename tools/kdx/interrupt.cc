/*
 * Turns SIGINT and SIGTERM into one flag that long work polls; the handler only stores a
 * sig_atomic_t, which the language permits in a signal handler.
 */
#include "tools/kdx/interrupt.h"

#include <csignal>

namespace kdx::tool {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() {
  return interrupted != 0;
}

}  // namespace kdx::tool
