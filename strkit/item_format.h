// The walks of the item store: over a store to one item, over a format for its empty store, and
// over a format to answer the queries.
#ifndef KDX_STRKIT_ITEM_FORMAT_H_
#define KDX_STRKIT_ITEM_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "strkit/format_reader.h"

namespace kdx::strkit {

// Result codes of the item store.
inline constexpr int16_t kDone = 0;
inline constexpr int16_t kFormatError = -1;
inline constexpr int16_t kWrongType = -2;
inline constexpr int16_t kNoString = -3;

// The longest format a host structure call takes.
inline constexpr size_t kMaxRecordFormat = 255;

// A store's 16-bit little-endian length word.
[[nodiscard]] inline size_t ReadWord(const char* at) {
  return static_cast<size_t>(static_cast<unsigned char>(at[0])) |
         static_cast<size_t>(static_cast<unsigned char>(at[1])) << 8;
}

// Where WalkFormat left off.
struct ItemSpot {
  enum Outcome { kFound, kBeyond, kShort };
  Outcome outcome = kBeyond;
  Run run;            // kFound: the run the item belongs to
  size_t offset = 0;  // kFound: a number's bytes, or a string's length word
  size_t length = 0;  // kFound: the number's size, or the string's length L
};

// Walks `store` by `format` to item `item` (from 1). kBeyond when the format or the store ends
// first (at an item boundary), kShort when the store ends inside an item. A breaking character
// ends the format.
[[nodiscard]] ItemSpot WalkFormat(std::string_view format, std::string_view store, int32_t item);

struct Measured {
  int16_t code;   // kDone, kFormatError (a breaking character or no items), kNoString (> 65535)
  size_t length;  // the empty store's length when kDone
};
[[nodiscard]] Measured MeasureFormat(std::string_view format);

enum class Query { kItemCount, kItemType, kPieceCount, kPieceItemNo, kPieceSize, kLenType };

// Totals of a format, up to the run that reaches the number asked for (item queries: the item,
// piece queries: the piece) or up to its end.
struct FormatTally {
  uint64_t items = 0;
  uint64_t pieces = 0;
  uint64_t host_length = 0;
  bool reached = false;  // the run that reached the number is in `last`
  Run last;
  uint64_t items_before = 0;  // totals in front of `last`
  uint64_t pieces_before = 0;
};
[[nodiscard]] FormatTally QueryFormat(std::string_view format, Query query, int32_t number);

}  // namespace kdx::strkit

#endif  // KDX_STRKIT_ITEM_FORMAT_H_
