// Byte-range locking on a dataset's files. The lock bytes are part of the file format, shared
// by every program that uses a dataset:
//
//   file                      offset                 use
//   lock file                 0                      the map lock
//   lock file                 1 .. depth-1           the lock tree above the map lock
//   lock file                 name hash, >= 1000     named locks
//   map file (open) or
//   lock file (kill)          0, 2^31+1, 2^31+2      tested and released again by the probe
//
// The OS layer keeps its share-mode bytes at 2^62 and above, far from all of these.
#ifndef KDX_ENGINE_LOCK_LOCK_FILE_H_
#define KDX_ENGINE_LOCK_LOCK_FILE_H_

#include <cstdint>
#include <string>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

inline constexpr uint32_t kMapLockOffset = 0;
inline constexpr uint32_t kFirstNamedLockOffset = 1000;
inline constexpr uint32_t kProbeHighOffset1 = 0x80000001u;
inline constexpr uint32_t kProbeHighOffset2 = 0x80000002u;

// Probe levels (low 15 bits of the probe result; bit 15 is the high-offset flag).
inline constexpr uint16_t kProbeUnusable = 0;   // file cannot be opened, or no locks on a network
inline constexpr uint16_t kProbeLocks = 1;      // a byte could be locked and released
inline constexpr uint16_t kProbeHeld = 2;       // byte 0 is held by somebody else
inline constexpr uint16_t kProbeNoLocking = 3;  // a local volume without locking
inline constexpr uint16_t kProbeHighOffsetFlag = 0x8000;

// The two halves of a probe result.
[[nodiscard]] constexpr uint16_t ProbeLevel(uint16_t probe) {
  return probe & 0x7FFF;
}
[[nodiscard]] constexpr bool HasHighOffsetFlag(uint16_t probe) {
  return (probe & kProbeHighOffsetFlag) != 0;
}

// Locks (or unlocks) one byte and records the time of the last lock call. Returns the
// platform's error, 0 on success.
[[nodiscard]] platform::WinError LockByte(platform::FileHandle file, uint32_t offset, bool unlock);

// Decides whether locking can be used on the volume of `file_name`: level and high-offset flag
// in one value. The file is opened for reading with full sharing and closed again; bytes 2^31+1,
// 2^31+2 and 0 are locked and released on the way.
[[nodiscard]] uint16_t ProbeLocking(const std::string& file_name);

// Takes the lock at `offset` through the dataset's lock file: offset 0 climbs the lock tree to
// the map lock, with the settings' retries and waits; any other offset makes one attempt.
// A probe level of 3 or more gives KST_DOS_ERROR; a lock held elsewhere KST_BUSY (after the
// climb's retries run out). The climb writes the lock trace; a single attempt does not.
Status TakeLock(platform::FileHandle lock_file, uint16_t probe_level, uint32_t offset);

// Sets `*held` to whether a program holds the map lock this moment, without taking it: one
// query, no wait, no trace. A probe level of 3 or more gives KST_DOS_ERROR; a failed query the
// status TakeLock's attempt would give.
Status MapLockHeld(platform::FileHandle lock_file, uint16_t probe_level, bool* held);

// Releases the lock at `offset`, with up to five attempts. A probe level of 3 or more gives
// KST_DOS_ERROR; a byte not held KST_NOT_FOUND. Failed platform calls are translated as in
// lock_status.h.
Status ReleaseLock(platform::FileHandle lock_file, uint16_t probe_level, uint32_t offset);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_LOCK_LOCK_FILE_H_
