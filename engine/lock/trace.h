#ifndef KDX_ENGINE_LOCK_TRACE_H_
#define KDX_ENGINE_LOCK_TRACE_H_

#include <string_view>

#include "engine/frame/build.h"

KDX_NAMESPACE_BEGIN

// Appends text to the lock trace when TraceLocks is not 0: the trace window in the 32-bit build,
// the debug output channel in the 16-bit build. Never fails.
void Trace(std::string_view text);

// Trace with printf-style formatting of one piece of text.
void TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_LOCK_TRACE_H_
