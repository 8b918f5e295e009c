#ifndef KDX_ENGINE_KEYS_READ_RECORD_H_
#define KDX_ENGINE_KEYS_READ_RECORD_H_

#include <string>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/record/record_context.h"

KDX_NAMESPACE_BEGIN

// Piece chain faults ReadRecord reports.
inline constexpr int16_t kPieceMissing = 555;
inline constexpr int16_t kPieceOutOfChain = 333;
inline constexpr int16_t kRecordTooLong = 666;
inline constexpr int16_t kLandedOnMiddlePiece = 321;

// A record read back stays below this many bytes.
inline constexpr size_t kMaxRecordRead = 65499;

// Reads the record under the primary index key `key` (tag 0xFE and key text), joining its
// pieces, into `record` (empty for a record without data). The position ends on the last piece
// read.
Status ReadRecord(RecordContext& context, std::string_view key, std::string* record);
// Joins the record of `entry`, the entry at the position: taken whole, forward from a first
// piece or backward from a last piece (321 for a middle piece). The position ends on the last
// piece read.
Status JoinRecord(RecordContext& context, const uint8_t* entry, std::string* record);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_KEYS_READ_RECORD_H_
