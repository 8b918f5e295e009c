// The host's event step, standing in for the window message queue.

#include "kdx/hostrt.h"

namespace {

struct Pump {
  int (*step)(void*) = nullptr;
  void* user = nullptr;
};

Pump g_pump;

}  // namespace

extern "C" {

void HostSetMessagePump(int (*step)(void* user), void* user) {
  g_pump.step = step;
  g_pump.user = user;
}

int HostPumpMessage(void) {
  const Pump pump = g_pump;
  return pump.step != nullptr ? pump.step(pump.user) : 0;
}

}  // extern "C"
