// Env::Default and PosixEnv's clock and identity.
#include "platform/posix_env.h"

#include <new>

#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace kdx::platform {

Env* Env::Default() {
  // Never destroyed, and kept off the heap: libraries may still call it from their unload code
  // after static destructors have run, and a library that is unloaded leaves nothing behind.
  alignas(PosixEnv) static unsigned char storage[sizeof(PosixEnv)];
  static Env* const env = new (storage) PosixEnv;
  return env;
}

uint32_t PosixEnv::TickCount() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t milliseconds =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(milliseconds);
}

void PosixEnv::SleepMilliseconds(uint32_t milliseconds) {
  // An absolute deadline, so that interruptions neither shorten nor stretch the sleep.
  struct timespec deadline {};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

uint32_t PosixEnv::ProcessId() {
  // Not cached: a forked child must report its own.
  return static_cast<uint32_t>(::getpid());
}

}  // namespace kdx::platform
