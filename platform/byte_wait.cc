// Env's own WaitForByte, polling with growing pauses, and its TestByte.
//
// A holder of a lock byte usually lets go within tens of microseconds, so the first tries come
// quickly; the pauses then double, so that a holder keeping the byte for seconds costs its
// waiters a few thousand tries a second and not a busy processor.
#include <algorithm>

#include "platform/env.h"

namespace kdx::platform {

namespace {

constexpr uint32_t kFirstPauseMicroseconds = 10;
constexpr uint32_t kLongestPauseMicroseconds = 100;

}  // namespace

WinError Env::WaitForByte(FileHandle file, uint32_t offset, uint32_t milliseconds) {
  const uint64_t budget = uint64_t{milliseconds} * 1000;
  const uint32_t start = TickCount();
  uint32_t pause = kFirstPauseMicroseconds;
  WinError error = kErrLockViolation;
  // The pauses asked for add up to the budget, so the loop ends even on a clock that stands
  // still; on a running one the clock ends it first, as sleeps last at least what they ask.
  for (uint64_t paused = 0; paused < budget && TickCount() - start < milliseconds;) {
    const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(pause, budget - paused));
    SleepMicroseconds(step);
    paused += step;
    error = LockByte(file, offset);
    if (error != kErrLockViolation) return error;
    pause = std::min(pause * 2, kLongestPauseMicroseconds);
  }
  return error;
}

WinError Env::TestByte(FileHandle file, uint32_t offset, bool* held) {
  *held = false;
  const WinError error = LockByte(file, offset);
  if (error == kErrLockViolation) *held = true;
  if (error != kErrNone) return *held ? kErrNone : error;
  return UnlockByte(file, offset);
}

}  // namespace kdx::platform
