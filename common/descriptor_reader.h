// Reading a text in the field descriptor language one item at a time. The engine and the string
// toolkit both read it with this reader; each names its own rules (Rules) and gives the runs its
// own meaning. The language:
//  - R n, A n and X n read the decimal digits after the letter (none at all reads as 0); a count
//    of 0 counts as 1. A later R (A, X) replaces a pending one.
//  - A type character declares max(R,1) x max(A,1) fields, then clears R, A and the key mark.
//  - Blank and comma separate, but not while an R or A count is pending; they keep a key mark.
//  - Any other character, a digit where a type character belongs included, is a format error.
//  - Counts and a key mark still pending when the text ends are ignored.
// Letters are accepted in either case. Numbers saturate instead of wrapping, so a huge count stays
// huge and the caller's limits refuse it.
#ifndef KDX_COMMON_DESCRIPTOR_READER_H_
#define KDX_COMMON_DESCRIPTOR_READER_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace kdx::descriptor {

inline constexpr char kStringType = '$';

// The fields declared by one type character.
struct Run {
  char type = 0;             // '%', '!', '&', '#', '@' or '$'
  bool fixed_width = false;  // "$*n"
  uint32_t width = 0;        // n of "$*n" ("$*" alone: 0)
  uint32_t repeat = 1;       // max(R,1)
  uint32_t array = 1;        // max(A,1)
  uint64_t count = 1;        // fields declared: repeat x array
  bool keyed = false;        // a key mark was pending
  uint32_t mark_count = 0;   // the digits of that key mark (a variable string's key length)

  [[nodiscard]] bool is_string() const { return type == kStringType; }
};

enum class ItemKind : uint8_t {
  kRun,        // a type character
  kCount,      // R n or A n
  kKeyMark,    // X n
  kSkipMark,   // M n, only where the rules accept it
  kSeparator,  // blank or comma
};

struct Item {
  ItemKind kind = ItemKind::kSeparator;
  size_t offset = 0;    // where the item starts in the text
  uint32_t number = 0;  // the digits of a count or mark
  Run run;              // kind == kRun
};

enum class Step : uint8_t { kItem, kEnd, kFormatError };

struct Rules {
  // M n is read like X n but marks nothing (the engine's 32-bit encode accepts it); elsewhere it
  // is a format error.
  bool accept_skip_mark = false;
  // A count (R, A) or width ("$*n") above this is a format error (the toolkit's 65535); at the
  // default, numbers only saturate.
  uint32_t largest_count = std::numeric_limits<uint32_t>::max();
};

class Reader {
 public:
  explicit Reader(std::string_view text, Rules rules = {}) : text_(text), rules_(rules) {}

  // The next item. After a format error every later call reports it again.
  [[nodiscard]] Step Next(Item* item);
  // The next run, passing over the items in between.
  [[nodiscard]] Step NextRun(Run* run);

  // Where the next item starts (the text's length at the end).
  [[nodiscard]] size_t position() const { return position_; }

 private:
  Step Fail();
  // Reads a count or width at the position; false above the rules' largest count.
  [[nodiscard]] bool ReadCount(uint32_t* value);
  [[nodiscard]] bool ReadRun(char type, Run* run);

  std::string_view text_;
  Rules rules_;
  size_t position_ = 0;
  bool failed_ = false;
  bool count_pending_ = false;
  uint32_t repeat_ = 0;
  uint32_t array_ = 0;
  bool mark_pending_ = false;
  uint32_t mark_count_ = 0;
};

// Reads the decimal digits at *position, advancing past them; saturates at UINT32_MAX. No digits
// read as 0.
uint32_t ReadDecimal(std::string_view text, size_t* position);

// A numeric type's size in bytes: 2, 4 or 8; 0 for a string or an unknown character.
uint32_t NumericSize(char type);

}  // namespace kdx::descriptor

#endif  // KDX_COMMON_DESCRIPTOR_READER_H_
