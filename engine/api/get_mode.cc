/*
 * Splits a get mode into its fields and tests a reached key against the condition found there.
 * ParseGetMode matches each masked field against single listed values, so combined bits such as
 * 0x060 are refused.
 */
#include "engine/api/get_mode.h"

#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

bool ParseGetMode(int16_t value, GetMode* mode) {
  // For example, 0x2042 gives kNext, kBeginsWith and kKeysOnly. On false, `mode` may already be
  // partly filled and must not be used.
  const auto bits = static_cast<uint16_t>(value);
  switch (bits & 0x000F) {
    case 0:
    case 1:
      mode->go = Go::kSeek;
      break;
    case 2:
      mode->go = Go::kNext;
      break;
    case 4:
      mode->go = Go::kPrevious;
      break;
    case 8:
      mode->go = Go::kCurrent;
      break;
    default:
      return false;
  }
  switch (bits & 0x0FF0) {
    case 0x000:
    case 0x010:
      mode->condition = Condition::kNone;
      break;
    case 0x020:
      mode->condition = Condition::kEqual;
      break;
    case 0x040:
      mode->condition = Condition::kBeginsWith;
      break;
    case 0x080:
      mode->condition = Condition::kNotEqual;
      break;
    case 0x100:
      mode->condition = Condition::kLess;
      break;
    case 0x200:
      mode->condition = Condition::kGreater;
      break;
    case 0x400:
      mode->condition = Condition::kLessOrEqual;
      break;
    case 0x800:
      mode->condition = Condition::kGreaterOrEqual;
      break;
    default:
      return false;
  }
  switch (bits & 0x7000) {
    case 0x0000:
    case 0x1000:
      mode->returned = Returned::kDecoded;
      break;
    case 0x2000:
      mode->returned = Returned::kKeysOnly;
      break;
    case 0x4000:
      mode->returned = Returned::kRaw;
      break;
    default:
      return false;
  }
  mode->bit15 = (bits & 0x8000) != 0;
  // A seek takes no condition: 0x020 is refused, 0x022 accepted.
  return mode->go != Go::kSeek || mode->condition == Condition::kNone;
}

bool ConditionHolds(Condition condition, std::string_view found, std::string_view wanted) {
  // Negative when the key found sorts before the one wanted.
  const int order = CompareKeys(found, wanted);
  switch (condition) {
    case Condition::kNone:
      return true;
    case Condition::kEqual:
      return order == 0;
    case Condition::kBeginsWith:
      // The length test comes first: "A" cannot begin with "AB", while "AB12" is cut to "AB" and
      // compared equal.
      return found.size() >= wanted.size() &&
             CompareKeys(found.substr(0, wanted.size()), wanted) == 0;
    case Condition::kNotEqual:
      return order != 0;
    case Condition::kLess:
      return order < 0;
    case Condition::kGreater:
      return order > 0;
    case Condition::kLessOrEqual:
      return order <= 0;
    case Condition::kGreaterOrEqual:
      return order >= 0;
  }
  // Reached only by a value that is none of the enumerators.
  return false;
}

KDX_NAMESPACE_END
