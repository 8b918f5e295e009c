// A key the host passes to a call: copied and normalized (NormalizeKey) on the stack, refused
// before any copy when it is longer than the longest key argument.
#ifndef KDX_ENGINE_API_KEY_ARGUMENT_H_
#define KDX_ENGINE_API_KEY_ARGUMENT_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

inline constexpr size_t kLongestKeyArgument = 255;

class KeyArgument {
 public:
  // Reads the variable's text (a missing string is the empty key). KST_BAD_PARAMETER_VALUE for a
  // freed or forged reference; KST_INVALID_KEY when it is longer than kLongestKeyArgument.
  [[nodiscard]] Status Read(const HSTR* variable);
  // The normalized key; valid while the object lives.
  [[nodiscard]] std::string_view normal() const { return {copy_.data(), length_}; }

 private:
  std::array<char, kLongestKeyArgument> copy_;
  size_t length_ = 0;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_API_KEY_ARGUMENT_H_
