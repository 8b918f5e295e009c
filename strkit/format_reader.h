// The toolkit's reading of the field descriptor language, with the reader the engine shares
// (common/descriptor_reader.h).
//
// The item store reads formats like the engine does, except: a key mark X and its digits are
// skipped and mean nothing (also before a number); the width of `$*n` is read but only host
// structures use it; and the first character that breaks the language is reported as kBreak,
// for each caller to treat as the end of the format or as an error. A count or width above
// 65535 breaks the language too: no store or structure member could use it.
#ifndef KDX_STRKIT_FORMAT_READER_H_
#define KDX_STRKIT_FORMAT_READER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/descriptor_reader.h"

namespace kdx::strkit {

// Totals grow by saturating additions so that no format can overflow them.
inline constexpr uint64_t kHugeTotal = uint64_t{1} << 62;
[[nodiscard]] inline uint64_t AddCapped(uint64_t total, uint64_t more) {
  return std::min(kHugeTotal, total + std::min(more, kHugeTotal));
}

// One type character with the counts in front of it.
struct Run {
  char type = 0;        // % ! & # @ $
  uint32_t size = 0;    // bytes of a numeric element; 0 for a string
  bool fixed = false;   // `$*n`
  uint32_t width = 0;   // n of `$*n`
  uint32_t repeat = 1;  // max(R, 1): the pieces of the run
  uint32_t array = 1;   // max(A, 1): the items of each piece

  [[nodiscard]] bool is_string() const { return type == '$'; }
  [[nodiscard]] uint64_t items() const { return uint64_t{repeat} * array; }
  // Bytes of one element in a packed host structure: a `$` member is a 4-byte reference.
  [[nodiscard]] uint32_t host_bytes() const { return !is_string() ? size : fixed ? width : 4; }
  // Bytes of one element in an empty store: a string is its 2-byte length.
  [[nodiscard]] uint32_t empty_bytes() const { return is_string() ? 2 : size; }
};

class FormatReader {
 public:
  enum class Step { kRun, kEnd, kBreak };

  explicit FormatReader(std::string_view format) : reader_(format, kToolkitRules) {}

  // Reads up to and including the next type character. Counts still pending at the end of the
  // format are ignored.
  [[nodiscard]] Step Next(Run* run);

 private:
  static constexpr descriptor::Rules kToolkitRules{.largest_count = 65535};

  descriptor::Reader reader_;
};

// The bytes before the first zero byte: a zero ends a format handed over with a host structure.
[[nodiscard]] inline std::string_view CutAtZero(std::string_view format) {
  return format.substr(0, std::min(format.find('\0'), format.size()));
}

}  // namespace kdx::strkit

#endif  // KDX_STRKIT_FORMAT_READER_H_
