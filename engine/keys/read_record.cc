#include "engine/keys/read_record.h"

#include "engine/keys/entry_search.h"
#include "engine/storage/group_image.h"

KDX_NAMESPACE_BEGIN

namespace {

Status CollectForward(RecordContext& c, const uint8_t* entry, std::string* record) {
  record->assign(EntryData(entry));
  while (EntryPiece(entry) > 0) {
    entry = NextEntry(c);
    if (entry == nullptr) return Status(kPieceMissing);
    if (IsWholeOrFirstPiece(EntryPiece(entry))) return Status(kPieceOutOfChain);
    const std::string_view data = EntryData(entry);
    if (record->size() + data.size() > kMaxRecordRead) return Status(kRecordTooLong);
    record->append(data);
  }
  return kOk;
}

}  // namespace

Status ReadRecord(RecordContext& c, std::string_view key, std::string* record) {
  record->clear();
  if (key.empty() || key.size() > 255) return Status(KST_INVALID_KEY);
  const uint8_t* entry = Locate(c, key);
  if (entry == nullptr) return MissStatus(c);
  const int16_t piece = EntryPiece(entry);
  if (piece == -1) {
    record->assign(EntryData(entry));
    return kOk;
  }
  // A search stops only at a whole record or a first piece (CompareEntry), so a later piece
  // here means the group holds what no writer makes.
  if (piece == 1) return CollectForward(c, entry, record);
  return Status(kLandedOnMiddlePiece);
}

KDX_NAMESPACE_END
