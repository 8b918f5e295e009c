// The six questions about a format: counts of items and pieces, an item's type, where a piece
// begins and how large it is, and the length of the host structure.
#include <charconv>

#include "kdx/strkit16.h"
#include "strkit/host_text.h"
#include "strkit/item_format.h"

namespace kdx::strkit {

// Answers every format question with one walk over the runs: QueryFormat adds up items, pieces and
// host bytes, and each exported function picks its result from the tally. Item and piece questions
// stop at the first run whose total reaches the number, keeping that run and the totals in front
// of it; the others read on to the end or to a breaking character.
FormatTally QueryFormat(std::string_view format, Query query, int32_t number) {
  const bool by_item = query == Query::kItemType;
  const bool by_piece = query == Query::kPieceItemNo || query == Query::kPieceSize;
  FormatTally tally;
  FormatReader reader(format);
  Run run;
  while (reader.Next(&run) == FormatReader::Step::kRun) {
    tally.last = run;
    tally.items_before = tally.items;
    tally.pieces_before = tally.pieces;
    tally.items = AddCapped(tally.items, run.items());
    tally.pieces = AddCapped(tally.pieces, run.repeat);
    tally.host_length = AddCapped(tally.host_length, run.items() * run.host_bytes());
    const uint64_t reached = by_item ? tally.items : tally.pieces;
    // Without the test for a positive number, 0 would count as reached at the first run.
    if ((by_item || by_piece) && number > 0 && reached >= static_cast<uint64_t>(number)) {
      tally.reached = true;
      break;
    }
  }
  return tally;
}

namespace {

// The text SS_ITEMTYPE names a run by: its type character, or "$*" and the width.
HSTR Designator(const Run& run) {
  // The longest text, $*65535, takes 7 of the 8 bytes; the width is written without a terminator.
  char text[8] = {run.type};
  size_t length = 1;
  if (run.fixed) {
    text[length++] = '*';
    length =
        static_cast<size_t>(std::to_chars(text + length, text + sizeof text, run.width).ptr - text);
  }
  const HSTR result = CopyText(std::string_view(text, length));
  return result != 0 ? result : CopyText("-3");
}

}  // namespace
}  // namespace kdx::strkit

using namespace kdx::strkit;

extern "C" {

int16_t SS_ITEMCOUNT(const HSTR* format) {
  return ClampCount(QueryFormat(TextArg(format).View(), Query::kItemCount, 0).items);
}

int16_t SS_PIECECOUNT(const HSTR* format) {
  return ClampCount(QueryFormat(TextArg(format).View(), Query::kPieceCount, 0).pieces);
}

int16_t SS_LENTYPE(const HSTR* format) {
  return ClampCount(QueryFormat(TextArg(format).View(), Query::kLenType, 0).host_length);
}

HSTR SS_ITEMTYPE(const HSTR* format, const int16_t* item) {
  const FormatTally tally = QueryFormat(TextArg(format).View(), Query::kItemType, ReadNumber(item));
  return tally.reached ? Designator(tally.last) : 0;
}

int16_t SS_PIECEITEMNO(const HSTR* format, const int16_t* piece) {
  const int32_t number = ReadNumber(piece);
  const FormatTally tally = QueryFormat(TextArg(format).View(), Query::kPieceItemNo, number);
  if (!tally.reached) return 0;
  // The walk stopped at the first run to reach the piece, so number exceeds pieces_before and the
  // subtraction cannot wrap. With 1 piece of 1 item in front of a run of 3-item pieces, piece 3 is
  // 1 piece into the run and starts at item 1 + 1 + 1 * 3 = 5.
  const uint64_t pieces_into_run = static_cast<uint64_t>(number) - tally.pieces_before - 1;
  return ClampCount(tally.items_before + 1 + pieces_into_run * tally.last.array);
}

int16_t SS_PIECESIZE(const HSTR* format, const int16_t* piece) {
  const FormatTally tally =
      QueryFormat(TextArg(format).View(), Query::kPieceSize, ReadNumber(piece));
  return tally.reached ? ClampCount(tally.last.array) : 0;
}

}  // extern "C"
