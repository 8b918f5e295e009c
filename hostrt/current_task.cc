// The 16-bit conventions' "task" is a thread of the process.
#include <pthread.h>
#include <unistd.h>

#include "kdx/hostrt.h"

namespace {

// Kept per thread, and forgotten in a forked child (whose one thread is the one that forked):
// it must see its own thread id.
thread_local uint32_t t_task = 0;

void ForgetTask() {
  t_task = 0;
}

}  // namespace

extern "C" uint32_t HostCurrentTask(void) {
  if (t_task != 0) return t_task;
  static const bool forgets_after_fork = ::pthread_atfork(nullptr, nullptr, ForgetTask) == 0;
  const auto task = static_cast<uint32_t>(::gettid());
  if (forgets_after_fork) t_task = task;
  return task;
}
