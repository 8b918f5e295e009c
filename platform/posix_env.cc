// Env::Default and PosixEnv's clock and identity.
#include "platform/posix_env.h"

#include <new>

#include <pthread.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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

namespace {

// An absolute deadline, so that interruptions neither shorten nor stretch the sleep.
void SleepNanoseconds(uint64_t nanoseconds) {
  struct timespec deadline {};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const uint64_t total = static_cast<uint64_t>(deadline.tv_nsec) + nanoseconds;
  deadline.tv_sec += static_cast<time_t>(total / 1000000000u);
  deadline.tv_nsec = static_cast<long>(total % 1000000000u);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace

void PosixEnv::SleepMilliseconds(uint32_t milliseconds) {
  SleepNanoseconds(uint64_t{milliseconds} * 1000000u);
}

void PosixEnv::SleepMicroseconds(uint32_t microseconds) {
  SleepNanoseconds(uint64_t{microseconds} * 1000u);
}

namespace {

// Every call asks for the owner: the pid is kept, and forgotten in a forked child, which must
// report its own.
std::atomic<uint32_t> g_process_id{0};

void ForgetProcessId() {
  g_process_id.store(0, std::memory_order_relaxed);
}

}  // namespace

uint32_t PosixEnv::ProcessId() {
  uint32_t id = g_process_id.load(std::memory_order_relaxed);
  if (id != 0) return id;
  static const bool forgets_after_fork = ::pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
  id = static_cast<uint32_t>(::getpid());
  if (forgets_after_fork) g_process_id.store(id, std::memory_order_relaxed);
  return id;
}

uint64_t PosixEnv::RandomNumber() {
  uint64_t number = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&number);
  for (size_t got = 0; got < sizeof number;) {
    const ssize_t n = ::getrandom(bytes + got, sizeof number - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      // No random source (a very old kernel): the clock and the process still differ per call.
      struct timespec now {};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      return number ^ (static_cast<uint64_t>(now.tv_nsec) << 20) ^ ::getpid();
    }
  }
  return number;
}

}  // namespace kdx::platform
