// The 16-bit build's raw entry calls: the entry sequence itself, reached by ordinal. Index keys
// pass whole, tag first, without normalization; records travel in host blocks. They keep no
// secondary keys, count no records, take no lock and check no freshness, and what they change
// reaches the files with the next call that writes at its end, at flush or at close.
#include <cstring>
#include <string>

#include "engine/api/api.h"
#include "engine/api/record_block.h"
#include "engine/api/shield.h"
#include "engine/dataset/call_frame.h"
#include "engine/keys/entry_search.h"
#include "engine/keys/put_key.h"
#include "engine/keys/read_record.h"
#include "engine/storage/group_image.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr size_t kLongestIndexKey = 255;

// The zero-terminated index key, read no further than one byte past the longest.
Status IndexKey(const char* text, std::string_view* key) {
  if (text == nullptr) return Status(KST_INVALID_KEY);
  const size_t length = strnlen(text, kLongestIndexKey + 1);
  if (length == 0 || length > kLongestIndexKey) return Status(KST_INVALID_KEY);
  *key = std::string_view(text, length);
  return kOk;
}

enum class Step : uint8_t { kNext, kPrev, kCurrent };

Status StepOnce(DatasetContext& c, Step step, const uint8_t** entry) {
  switch (step) {
    case Step::kNext:
      return NextEntry(c, entry);
    case Step::kPrev:
      return PrevEntry(c, entry);
    case Step::kCurrent:
      break;
  }
  return CurrentEntry(c, entry);
}

// The index key of the entry the position stands on, if it stands on one.
std::string KeyAtPosition(const DatasetContext& c) {
  if (c.pending || c.current_group == 0 || c.group_cursor == 0 ||
      c.group_cursor >= EndMarkOffset(c.group.get())) {
    return {};
  }
  return std::string(EntryKey(c.group.get() + c.group_cursor));
}

// Where a step may end: forward on a record's first entry, backward on its last, and the current
// step, which goes back, on a first piece or a last entry.
bool StepEndsAt(Step step, int16_t piece) {
  switch (step) {
    case Step::kNext:
      return piece == -1 || piece == 1;
    case Step::kPrev:
      return piece < 0;
    case Step::kCurrent:
      break;
  }
  return piece == 1 || piece < 0;
}

// Each further step moves the position strictly on (the steps check the order), so the passing
// over pieces ends at the end of the sequence at the latest; a failed step ends it with its
// status. A next or previous record must have a key past the one it left, else the sequence is
// damaged (KST_BAD_FILE) and a walk would return that key again.
Status StepRecord(DatasetContext& c, Step step, char* key_buffer, void** block) {
  if (key_buffer == nullptr || block == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  const std::string left = step == Step::kCurrent ? std::string() : KeyAtPosition(c);
  const uint8_t* entry = nullptr;
  Status s = StepOnce(c, step, &entry);
  if (!s.ok()) return s;
  if (entry == nullptr) return MissStatus(c);
  while (!StepEndsAt(step, EntryPiece(entry))) {
    s = StepOnce(c, step == Step::kNext ? Step::kNext : Step::kPrev, &entry);
    if (!s.ok()) return s;
    if (entry == nullptr) return Status(KST_NOT_FOUND);
  }
  if (!left.empty()) {
    const int order = CompareKeys(EntryKey(entry), left);
    if (step == Step::kNext ? order <= 0 : order >= 0) return Status(KST_BAD_FILE);
  }
  const std::string_view key = EntryKey(entry);
  std::memcpy(key_buffer, key.data(), key.size());
  key_buffer[key.size()] = '\0';
  std::string record;
  s = JoinRecord(c, entry, &record);
  if (!s.ok()) return s;
  return BlockOfRecord(record, block);
}

Status ReadByKey(DatasetContext& c, const char* index_key, void** block) {
  std::string_view key;
  Status s = IndexKey(index_key, &key);
  if (!s.ok()) return s;
  if (block == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  std::string record;
  s = ReadRecord(c, key, &record);
  if (!s.ok()) return s;
  return BlockOfRecord(record, block);
}

Status PutByKey(DatasetContext& c, const char* index_key, void* const* block, const int16_t* mode) {
  std::string_view key;
  Status s = IndexKey(index_key, &key);
  if (!s.ok()) return s;
  if (mode == nullptr || *mode < 0 || *mode > 2 || block == nullptr) {
    return Status(KST_BAD_PARAMETER_VALUE);
  }
  std::string_view record;
  s = RecordInBlock(*block, &record);
  if (!s.ok()) return s;
  return PutKey(c, key, record, static_cast<PutMode>(*mode));
}

Status DeleteByKey(DatasetContext& c, const char* index_key) {
  std::string_view key;
  Status s = IndexKey(index_key, &key);
  if (!s.ok()) return s;
  s = DeleteKey(c, key);
  if (s.ok()) (void)Locate(c, key);  // the position where the key was
  return s;
}

Status PlaceFirst(DatasetContext& c) {
  (void)GoFirst(c);  // always OK: a group that cannot be loaded shows in the last group error
  return Status(c.last_group_error);
}

// After the last entry, so that the previous step returns the last record. A last group that
// cannot be loaded reports why, not the step's missing position.
Status PlaceAfterLast(DatasetContext& c) {
  const uint8_t* entry = nullptr;
  if (GoLast(c).ok()) (void)NextEntry(c, &entry);
  return Status(c.last_group_error);
}

// Runs `work` on the dataset inside the raw calls' frame.
template <typename Work>
int16_t OnDataset(const HostHandle* handle, Work work) {
  return Shield([&] {
    CallFrame call(handle, kRawEntry);
    if (!call.status().ok()) return call.Finish(call.status());
    return call.Finish(work(call.context()));
  });
}

}  // namespace

namespace api {

int16_t RawRead(const HostHandle* handle, const char* index_key, void** block) {
  return OnDataset(handle, [&](DatasetContext& c) { return ReadByKey(c, index_key, block); });
}
int16_t RawNext(const HostHandle* handle, char* key_buffer, void** block) {
  return OnDataset(
      handle, [&](DatasetContext& c) { return StepRecord(c, Step::kNext, key_buffer, block); });
}
int16_t RawPrev(const HostHandle* handle, char* key_buffer, void** block) {
  return OnDataset(
      handle, [&](DatasetContext& c) { return StepRecord(c, Step::kPrev, key_buffer, block); });
}
int16_t RawCurrent(const HostHandle* handle, char* key_buffer, void** block) {
  return OnDataset(
      handle, [&](DatasetContext& c) { return StepRecord(c, Step::kCurrent, key_buffer, block); });
}
int16_t RawPut(const HostHandle* handle, const char* index_key, void* const* block,
               const int16_t* mode) {
  return OnDataset(handle, [&](DatasetContext& c) { return PutByKey(c, index_key, block, mode); });
}
int16_t RawDelete(const HostHandle* handle, const char* index_key) {
  return OnDataset(handle, [&](DatasetContext& c) { return DeleteByKey(c, index_key); });
}
int16_t RawFirst(const HostHandle* handle) {
  return OnDataset(handle, PlaceFirst);
}
int16_t RawEnd(const HostHandle* handle) {
  return OnDataset(handle, PlaceAfterLast);
}

}  // namespace api

KDX_NAMESPACE_END
