// The 16-bit conventions' "task" is a thread of the process.
#include <unistd.h>

#include "kdx/hostrt.h"

// Not cached: a forked child must see its own thread id.
extern "C" uint32_t HostCurrentTask(void) {
  return static_cast<uint32_t>(::gettid());
}
