// Reading a text in the field descriptor language one item at a time, by the rules that every
// walker of the language shares:
//  - R n, A n and X n read the decimal digits after the letter (none at all reads as 0); a count
//    of 0 counts as 1. A later R (A, X) replaces a pending one.
//  - A type character declares max(R,1) x max(A,1) fields, then clears R, A and the key mark.
//  - Blank and comma separate, but not while an R or A count is pending; they keep a key mark.
//  - Any other character, a digit where a type character belongs included, is a format error.
//  - Counts and a key mark still pending when the text ends are ignored.
// Letters are accepted in either case. Numbers saturate instead of wrapping, so a huge count stays
// huge and the caller's limits refuse it.
//
// The walker never looks at records or host structures; record walkers (measure, field table,
// field store and fetch, encode and decode) take its runs and apply their own sizes and checks.
#ifndef KDX_ENGINE_RECORD_DESCRIPTOR_WALK_H_
#define KDX_ENGINE_RECORD_DESCRIPTOR_WALK_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

inline constexpr char kStringType = '$';

// The fields declared by one type character.
struct DescriptorRun {
  char type = 0;             // '%', '!', '&', '#', '@' or '$'
  bool fixed_width = false;  // "$*n"
  uint32_t width = 0;        // n of "$*n" ("$*" alone: 0)
  uint64_t count = 1;        // fields declared: max(R,1) x max(A,1)
  bool keyed = false;        // a key mark was pending
  uint32_t mark_count = 0;   // the digits of that key mark (a variable string's key length)

  [[nodiscard]] bool is_string() const { return type == kStringType; }
};

enum class ItemKind : uint8_t {
  kRun,        // a type character
  kCount,      // R n or A n
  kKeyMark,    // X n
  kSkipMark,   // M n, only where the walker accepts it
  kSeparator,  // blank or comma
};

struct DescriptorItem {
  ItemKind kind = ItemKind::kSeparator;
  size_t offset = 0;    // where the item starts in the text
  uint32_t number = 0;  // the digits of a count or mark
  DescriptorRun run;    // kind == kRun
};

enum class WalkStep : uint8_t { kItem, kEnd, kFormatError };

struct WalkOptions {
  // M n is read like X n but marks nothing (the 32-bit encode accepts it); elsewhere it is a
  // format error.
  bool accept_skip_mark = false;
};

class DescriptorWalker {
 public:
  explicit DescriptorWalker(std::string_view text, WalkOptions options = {})
      : text_(text), options_(options) {}

  // The next item. After a format error every later call reports it again.
  [[nodiscard]] WalkStep Next(DescriptorItem* item);
  // The next run, passing over the items in between.
  [[nodiscard]] WalkStep NextRun(DescriptorRun* run);

  // Where the next item starts (the text's length at the end).
  [[nodiscard]] size_t position() const { return position_; }

 private:
  WalkStep Fail();
  void ReadRun(char type, DescriptorRun* run);

  std::string_view text_;
  WalkOptions options_;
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

// Bytes one field of the run takes in the empty record: its number, or a string's length word.
uint32_t EmptyFieldSize(const DescriptorRun& run);

// Whether a keyed string run can be a secondary key: "$*n" needs n > 0 and no mark count, "$"
// needs a mark count.
bool KeyedRunValid(const DescriptorRun& run);

// The key length of a keyed string run: the width of "$*n", the mark count of "$".
uint32_t RunKeyLength(const DescriptorRun& run);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_DESCRIPTOR_WALK_H_
