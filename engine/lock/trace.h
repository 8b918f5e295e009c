#ifndef KDX_ENGINE_LOCK_TRACE_H_
#define KDX_ENGINE_LOCK_TRACE_H_

#include <cstdint>
#include <string_view>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// The bits of TraceLocks. Any non-zero value also writes the separator and the start-up lines.
inline constexpr uint16_t kTraceRetries = 1u << 0;
inline constexpr uint16_t kTraceMapLock = 1u << 1;     // entering and leaving the map lock
inline constexpr uint16_t kTraceEachLock = 1u << 2;    // each lock and unlock
inline constexpr uint16_t kTraceTimeStamps = 1u << 3;  // on the separator line

// Whether TraceLocks has any of `bits` set.
[[nodiscard]] bool TraceOn(uint16_t bits);

// Appends text to the lock trace when TraceLocks is not 0: the trace window in the 32-bit build,
// the debug output channel in the 16-bit build. Never fails.
void Trace(std::string_view text);

// Trace with printf-style formatting of one piece of text.
void TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_LOCK_TRACE_H_
