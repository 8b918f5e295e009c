// Internal to platform/: the rule the trace window keeps, shared by the real channel and the
// fault double's capture.
#ifndef KDX_PLATFORM_TRACE_CHANNELS_H_
#define KDX_PLATFORM_TRACE_CHANNELS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kdx::platform {

// The window is an edit control that keeps its last 16384 characters.
inline constexpr size_t kTraceWindowLimit = 16384;

// Appends `text` to a captured window's content and drops what falls out of it.
void AppendToWindow(std::string* window, std::string_view text);

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_TRACE_CHANNELS_H_
