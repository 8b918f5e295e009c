#include "engine/keys/read_record.h"

#include "engine/keys/entry_search.h"
#include "engine/storage/group_image.h"

KDX_NAMESPACE_BEGIN

namespace {

Status CollectForward(RecordContext& c, const uint8_t* entry, std::string* record) {
  record->assign(EntryData(entry));
  while (EntryPiece(entry) > 0) {
    Status s = NextEntry(c, &entry);
    if (!s.ok()) return s;
    if (entry == nullptr) return Status(kPieceMissing);
    if (IsWholeOrFirstPiece(EntryPiece(entry))) return Status(kPieceOutOfChain);
    const std::string_view data = EntryData(entry);
    if (record->size() + data.size() > kMaxRecordRead) return Status(kRecordTooLong);
    record->append(data);
  }
  return kOk;
}

// The pieces arrive last first: each is placed in front of the ones already collected.
Status CollectBackward(RecordContext& c, const uint8_t* entry, std::string* record) {
  std::string work(kMaxRecordRead, '\0');
  size_t start = work.size();
  for (;;) {
    const std::string_view data = EntryData(entry);
    if (data.size() > start) return Status(kRecordTooLong);
    start -= data.size();
    work.replace(start, data.size(), data);
    if (EntryPiece(entry) == 1) break;
    Status s = PrevEntry(c, &entry);
    if (!s.ok()) return s;
    if (entry == nullptr) return Status(kPieceMissing);
    if (EntryPiece(entry) < 1) return Status(kPieceOutOfChain);
  }
  record->assign(work, start);
  return kOk;
}

}  // namespace

Status ReadRecord(RecordContext& c, std::string_view key, std::string* record) {
  record->clear();
  if (key.empty() || key.size() > 255) return Status(KST_INVALID_KEY);
  const uint8_t* entry = Locate(c, key);
  if (entry == nullptr) return MissStatus(c);
  // A search stops only at a whole record or a first piece (CompareEntry), so a later piece
  // here means the group holds what no writer makes.
  return JoinRecord(c, entry, record);
}

Status JoinRecord(RecordContext& c, const uint8_t* entry, std::string* record) {
  record->clear();
  const int16_t piece = EntryPiece(entry);
  if (piece == -1) {
    record->assign(EntryData(entry));
    return kOk;
  }
  if (piece == 1) return CollectForward(c, entry, record);
  if (piece < -1) return CollectBackward(c, entry, record);
  return Status(kLandedOnMiddlePiece);
}

KDX_NAMESPACE_END
