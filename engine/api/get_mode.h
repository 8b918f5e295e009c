// The get mode: where to go (bits 0-3), what the key reached must satisfy (bits 4-11), what to
// return (bits 12-14) and bit 15.
#ifndef KDX_ENGINE_API_GET_MODE_H_
#define KDX_ENGINE_API_GET_MODE_H_

#include <cstdint>
#include <string_view>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

enum class Go : uint8_t { kSeek, kNext, kPrevious, kCurrent };
enum class Condition : uint8_t {
  kNone,
  kEqual,
  kBeginsWith,
  kNotEqual,
  kLess,
  kGreater,
  kLessOrEqual,
  kGreaterOrEqual
};
enum class Returned : uint8_t { kDecoded, kKeysOnly, kRaw };

struct GetMode {
  Go go = Go::kSeek;
  Condition condition = Condition::kNone;
  Returned returned = Returned::kDecoded;
  bool bit15 = false;  // 32-bit: no freshness check; 16-bit: read under the map lock
};

// False for any value that is not listed (one value per field; conditions only with steps).
bool ParseGetMode(int16_t value, GetMode* mode);

// Whether the key reached satisfies the condition against the key sought.
bool ConditionHolds(Condition condition, std::string_view found, std::string_view wanted);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_API_GET_MODE_H_
