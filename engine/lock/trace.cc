/*
 * Sends lock trace text to the output channel of the build, provided the trace_locks setting is
 * not zero.
 */
#include "engine/lock/trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "engine/base/library.h"

KDX_NAMESPACE_BEGIN

bool TraceOn(uint16_t bits) {
  return (Library().settings.trace_locks & bits) != 0;
}

void Trace(std::string_view text) {
  LibraryState& lib = Library();
  if (lib.settings.trace_locks == 0) return;
  if constexpr (kBuild16) {
    lib.env->WriteDebugOutput(text);
  } else {
    lib.env->AppendTraceWindow(text);
  }
}

void TraceFormat(const char* format, ...) {
  if (Library().settings.trace_locks == 0) return;
  char text[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the untruncated length, so a 300-character result is cut to the 255 that
  // fit; a negative one writes nothing.
  if (length > 0) Trace(std::string_view(text, std::min<size_t>(length, sizeof text - 1)));
}

KDX_NAMESPACE_END
