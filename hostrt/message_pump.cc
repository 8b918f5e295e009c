// The host's event step, standing in for the window message queue.

#include <mutex>

#include "kdx/hostrt.h"

namespace {

struct Pump {
  int (*step)(void*) = nullptr;
  void* user = nullptr;
};

// Guards the pair so a step is never called with another step's user pointer. The step runs
// outside the lock, so it may pump again or replace itself.
std::mutex g_mutex;
Pump g_pump;

}  // namespace

extern "C" {

void HostSetMessagePump(int (*step)(void* user), void* user) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_pump = Pump{step, user};
}

int HostPumpMessage(void) {
  Pump pump;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    pump = g_pump;
  }
  return pump.step != nullptr ? pump.step(pump.user) : 0;
}

}  // extern "C"
