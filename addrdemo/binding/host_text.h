// Zero-terminated texts and caller buffers turned into the engine's host strings and back.
#ifndef KDX_ADDRDEMO_BINDING_HOST_TEXT_H_
#define KDX_ADDRDEMO_BINDING_HOST_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kdx/hostrt.h"

namespace kdx::engc {

// A host string that lives for one call. A null text stays a missing argument.
class HostText {
 public:
  explicit HostText(const char* text = nullptr)
      : present_(text != nullptr),
        string_(text ? HostStrAlloc(text, static_cast<uint32_t>(std::strlen(text))) : 0) {}
  HostText(const HostText&) = delete;
  HostText& operator=(const HostText&) = delete;
  ~HostText() { HostStrFree(string_); }

  // False when a text was given but no string could be made.
  [[nodiscard]] bool made() const { return !present_ || string_ != 0; }
  // The argument the engine takes: null for a missing text.
  HSTR* arg() { return present_ ? &string_ : nullptr; }

 private:
  bool present_;
  HSTR string_;
};

// Copies a host string into a caller's buffer of `size` bytes, cut to fit and terminated.
inline void CopyOut(HSTR string, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  const size_t length = std::min<size_t>(HostStrLen(string), size - 1);
  if (length > 0) std::memcpy(buffer, HostStrData(string), length);
  buffer[length] = '\0';
}

}  // namespace kdx::engc

#endif  // KDX_ADDRDEMO_BINDING_HOST_TEXT_H_
