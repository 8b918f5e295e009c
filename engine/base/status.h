// Status: the 16-bit result of every internal operation. 0 is success; the named codes are in
// kdx/status.h, and unnamed numbers (internal codes, passed-through platform errors) are
// carried unchanged. The first failure of a call becomes its result.
#ifndef KDX_ENGINE_BASE_STATUS_H_
#define KDX_ENGINE_BASE_STATUS_H_

#include <cstdint>

#include "kdx/status.h"

namespace kdx {

class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr explicit Status(int code) : code_(static_cast<int16_t>(code)) {}

  [[nodiscard]] constexpr bool ok() const { return code_ == KST_OK; }
  [[nodiscard]] constexpr int16_t code() const { return code_; }

  // Keeps the first failure: replaces an OK status only.
  constexpr void Keep(Status later) {
    if (ok()) code_ = later.code_;
  }

  friend constexpr bool operator==(Status a, Status b) = default;

 private:
  int16_t code_ = KST_OK;
};

inline constexpr Status kOk{};

}  // namespace kdx

#endif  // KDX_ENGINE_BASE_STATUS_H_
