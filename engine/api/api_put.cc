// The calls that change records: KdxPut and KdxDelete.
#include <string>

#include "engine/api/api.h"
#include "engine/api/host_args.h"
#include "engine/api/key_argument.h"
#include "engine/api/shield.h"
#include "engine/dataset/call_frame.h"
#include "engine/keys/put_key.h"
#include "engine/keys/read_record.h"
#include "engine/keys/secondary_keys.h"
#include "engine/keys/slot_steps.h"
#include "engine/record/record_codec.h"
#include "engine/storage/keys.h"
#include "engine/storage/spare_groups.h"

// Stores and removes records under their primary key, keeping the secondary index entries in step.
// Each entry point opens a CallFrame, runs PutRecord or DeleteRecord on its context, and passes
// the status back through Finish. Both workers normalize the key into slot 0, gather old or new
// field values into the slots, and make their checks before touching the header counters. What
// they share is the dataset context: the slots carry values from the extraction step to the
// secondary update, so that order must stay.
KDX_NAMESPACE_BEGIN

namespace {

constexpr uint16_t kRawMode = 0x4000;
constexpr size_t kLongestPrimaryKey = 254;  // leaves room for the tag in a 255-byte index key
// These three codes tell the host which step of a change failed after the header counters had
// already moved.
constexpr int16_t kSecondaryUpkeepFailed = 348;
constexpr int16_t kSecondaryDeleteFailed = 346;
constexpr int16_t kRecordDeleteFailed = 347;

bool HasSecondaryKeys(const DatasetContext& c) {
  // Slot 0 is the primary key, so only a count of 2 or more means there are secondary keys.
  return c.fields.slot_count() > 1;
}

std::string PrimaryIndexKey(std::string_view key) {
  std::string index;
  index.reserve(1 + key.size());
  index.push_back(static_cast<char>(kPrimaryTag));
  index.append(key);
  return index;
}

// The call's key, normalized into slot 0's new key. `key` views it afterwards.
Status TakePrimaryKey(DatasetContext& c, const HSTR* variable, std::string_view* key) {
  KeyArgument argument;
  if (Status s = argument.Read(variable); !s.ok()) return s;
  const std::string_view normal = argument.normal();
  KeySlot& primary = c.fields.slots[0];
  // The key is copied into the slot before it is checked, so a refused key is still left in
  // new_key. The caller's view must point at the slot, because `argument` dies on return.
  SetSlotText(&primary.new_key, normal);
  if (normal.empty() || normal.size() > primary.key_length ||
      normal.find(kKeySeparator) != std::string_view::npos) {
    return Status(KST_INVALID_KEY);
  }
  *key = SlotText(primary.new_key);
  return kOk;
}

// The entries a record is stored in.
uint32_t PiecesOf(const DatasetContext& c, std::string_view index_key, std::string_view record) {
  const uint32_t capacity =
      PieceCapacity(c.header.group_size, static_cast<uint32_t>(index_key.size()));
  // An empty record still takes one entry, and the capacity test also keeps the division below
  // from dividing by zero. Otherwise the count rounds up: 450 bytes at a capacity of 200 give (450
  // + 199) / 200 = 3 pieces.
  if (capacity == 0 || record.empty()) return 1;
  return static_cast<uint32_t>((record.size() + capacity - 1) / capacity);
}

// A record longer than a read can take back is refused here, before anything is written.
Status NewRecord(const DatasetContext& c, void* data, bool raw, std::string* record) {
  // `data` is a structure to encode by the dataset's descriptor, or in raw mode a host string
  // variable whose bytes are stored as they are.
  if (!raw) {
    if (Status s = EncodeRecord(data, c.fields.descriptor, record); !s.ok()) return s;
  } else {
    if (data == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
    std::string_view bytes;
    if (Status s = ReadInput(static_cast<HSTR*>(data), &bytes); !s.ok()) return s;
    record->assign(bytes);
  }
  if (record->size() > kMaxRecordRead) return Status(KST_BAD_PARAMETER_VALUE);
  return kOk;
}

Status PutRecord(DatasetContext& c, const HSTR* key_variable, void* data, uint16_t mode) {
  const auto put_mode = static_cast<PutMode>(mode & 3);
  ClearSlotValues(c);
  std::string_view key;
  Status s = TakePrimaryKey(c, key_variable, &key);
  if (!s.ok()) return s;
  const std::string index_key = PrimaryIndexKey(key);

  bool existed = false;
  // A plain put without secondary keys skips this read; `existed` then stays false, which is
  // harmless since only the secondary update uses it later.
  if (HasSecondaryKeys(c) || put_mode != PutMode::kPut) {
    std::string old_record;
    s = ReadRecord(c, index_key, &old_record);
    existed = s.ok();
    if (existed && put_mode == PutMode::kAdd) return Status(KST_UPDATE_VIOLATION);
    if (!existed && s.code() == KST_NOT_FOUND && put_mode == PutMode::kModify) {
      return Status(KST_UPDATE_VIOLATION);
    }
    if (!existed && s.code() != KST_NOT_FOUND) return s;
    // The result is dropped on purpose: an old record whose values cannot be extracted does not
    // stop the put.
    if (existed && HasSecondaryKeys(c)) (void)ExtractKeyValues(c, old_record, KeySide::kOld);
  }

  std::string record;
  s = NewRecord(c, data, (mode & kRawMode) != 0, &record);
  if (!s.ok()) return s;
  if (HasSecondaryKeys(c)) {
    s = ExtractKeyValues(c, record, KeySide::kNew);
    if (!s.ok()) return s;
  }
  // Checked this late, a 255-byte key that slot 0 accepts can first meet another error, such as
  // KST_UPDATE_VIOLATION.
  if (key.size() > kLongestPrimaryKey) return Status(KST_INVALID_KEY);
  // The record goes in with all its secondary entries or nothing changes: every piece and every
  // new secondary entry may need a split, and those groups must be there before the first change.
  s = CheckRoomForGroups(c, PiecesOf(c, index_key, record) + NewSecondaryEntries(c));
  if (!s.ok()) return s;

  ++c.header.update_counter;
  c.header_dirty = true;
  const uint32_t entries = c.header.entry_count;
  s = PutKey(c, index_key, record, put_mode);
  if (!s.ok()) return s;
  if (c.header.entry_count > entries) ++c.header.record_count;
  if (HasSecondaryKeys(c) && !UpdateSecondaryEntries(c, existed, true).ok()) {
    return Status(kSecondaryUpkeepFailed);  // the record itself stays written
  }
  return kOk;
}

Status DeleteRecord(DatasetContext& c, const HSTR* key_variable) {
  ClearSlotValues(c);
  std::string_view key;
  Status s = TakePrimaryKey(c, key_variable, &key);
  if (!s.ok()) return s;
  const std::string index_key = PrimaryIndexKey(key);
  std::string record;
  s = ReadRecord(c, index_key, &record);
  if (!s.ok()) return s;
  // A record stored without any data has no field values, hence no secondary entries.
  if (HasSecondaryKeys(c) && !record.empty()) {
    s = ExtractKeyValues(c, record, KeySide::kOld);
    if (!s.ok()) return s;
  }
  if (key.size() > kLongestPrimaryKey) return Status(KST_INVALID_KEY);

  ++c.header.update_counter;
  c.header_dirty = true;
  // Secondary entries go first; if that fails, the record is not deleted.
  if (HasSecondaryKeys(c) && !UpdateSecondaryEntries(c, true, false).ok()) {
    return Status(kSecondaryDeleteFailed);
  }
  s = DeleteKey(c, index_key);
  if (s.ok()) {
    --c.header.record_count;
  } else if (HasSecondaryKeys(c)) {
    s = Status(kRecordDeleteFailed);
  }
  // Reached even when DeleteKey failed, but not on the earlier returns.
  c.pending = true;
  c.fields.slots[0].cursor_state = 1;
  return s;
}

bool ValidPutMode(const int16_t* mode) {
  if (mode == nullptr) return false;
  // Of the low three bits, 3, 5, 6 and 7 are refused. PutRecord keeps only two of them, so 4 acts
  // there as 0.
  const int low = *mode & 7;
  return low == 0 || low == 1 || low == 2 || low == 4;
}

}  // namespace

namespace api {

int16_t Put(const HostHandle* handle, const HSTR* key, void* data, const int16_t* mode) {
  return Shield([&] {
    // Tested before the frame is opened, so a bad mode is reported even when the handle is bad
    // too.
    if (!ValidPutMode(mode)) return Status(KST_BAD_PARAMETER_VALUE);
    CallFrame call(handle, kRecordPut);
    if (!call.status().ok()) return call.Finish(call.status());
    return call.Finish(PutRecord(call.context(), key, data, static_cast<uint16_t>(*mode)));
  });
}

int16_t Delete(const HostHandle* handle, const HSTR* key) {
  return Shield([&] {
    CallFrame call(handle, kRecordChange);
    if (!call.status().ok()) return call.Finish(call.status());
    return call.Finish(DeleteRecord(call.context(), key));
  });
}

}  // namespace api

KDX_NAMESPACE_END
