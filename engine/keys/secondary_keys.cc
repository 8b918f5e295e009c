/*
 * Turns the keyed string fields of a record into index entries that lead back to its primary key.
 * ExtractKeyValues walks the record along its descriptor and leaves normalized values in the old
 * or new key of the slots; UpdateSecondaryEntries then compares both sides and changes the entries
 * through DeleteKey and PutKey. Slot 0 supplies the primary key text, so its new key must be set
 * before the update. Slot values outlive a call: run ClearSlotValues before extracting, or a
 * shorter record inherits leftovers.
 */
#include "engine/keys/secondary_keys.h"

#include <string>

#include "engine/base/little_endian.h"
#include "engine/keys/put_key.h"
#include "engine/keys/slot_steps.h"
#include "engine/record/descriptor_walk.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr size_t kLongestValue = 254;

SlotKey& Side(KeySlot& slot, KeySide side) {
  return side == KeySide::kOld ? slot.old_key : slot.new_key;
}

// Copies one keyed value into its slot, normalized.
Status TakeValue(KeySlot& slot, KeySide side, std::string_view value) {
  // This bound holds for both sides because it protects the fixed buffer below; the slot's own
  // length limits new values alone.
  if (value.size() > kLongestValue) return Status(KST_INVALID_SECONDARY_KEY);
  if (side == KeySide::kNew && value.size() > slot.key_length) {
    return Status(KST_INVALID_SECONDARY_KEY);
  }
  char text[kLongestValue];
  std::copy(value.begin(), value.end(), text);
  const size_t length = NormalizeKey(text, value.size());
  const std::string_view normal(text, length);
  // Readers split an index key at its first separator, so a new value containing one would come
  // back shortened, with its tail counted as primary key text.
  if (side == KeySide::kNew && normal.find(kKeySeparator) != std::string_view::npos) {
    return Status(KST_INVALID_SECONDARY_KEY);
  }
  SetSlotText(&Side(slot, side), normal);
  return kOk;
}

// In the 16-bit build a change of letter case alone leaves the existing entry in place.
bool ValueChanged(std::string_view old_value, std::string_view new_value) {
  if constexpr (kBuild16) {
    return CompareKeys(old_value, new_value) != 0;
  } else {
    return old_value != new_value;
  }
}

// With tag 0x61, value "ROME" and primary "17" the key is 0x61, ROME, 0x01, 17: eight bytes.
std::string SecondaryIndexKey(const KeySlot& slot, std::string_view value,
                              std::string_view primary) {
  std::string key;
  key.reserve(2 + value.size() + primary.size());
  key.push_back(static_cast<char>(slot.cursor_key[0]));
  key.append(value);
  key.push_back(kKeySeparator);
  key.append(primary);
  return key;
}

}  // namespace

void ClearSlotValues(RecordContext& c) {
  for (KeySlot& slot : c.fields.slots) {
    slot.old_key[1] = 0;
    slot.new_key[1] = 0;
  }
}

Status ExtractKeyValues(RecordContext& c, std::optional<std::string_view> record, KeySide side) {
  if (!record) return Status(kNoRecordImage);
  const std::string& descriptor = c.fields.descriptor;
  if (descriptor.empty() || descriptor.size() > 255) return Status(KST_BAD_FORMAT);
  std::vector<KeySlot>& slots = c.fields.slots;
  const std::string_view bytes = *record;
  size_t at = 0;
  size_t next_slot = 1;
  Status s;
  DescriptorWalker walker(descriptor);
  DescriptorRun run;
  while (next_slot < slots.size() && at < bytes.size()) {
    const WalkStep step = walker.NextRun(&run);
    if (step == WalkStep::kEnd) break;
    if (step == WalkStep::kFormatError) return Status(KST_BAD_FORMAT);
    if (!run.is_string()) {
      // The product is taken in 64 bits so that a large count cannot wrap and slip past the length
      // check.
      const uint64_t covered = uint64_t{NumericSize(run.type)} * run.count;
      if (covered > bytes.size() - at) return Status(kRecordShort);
      at += covered;
      continue;
    }
    for (uint64_t i = 0; i < run.count; ++i) {
      if (bytes.size() - at < 2) return Status(kRecordShort);
      const uint16_t length = le::Get16(reinterpret_cast<const uint8_t*>(bytes.data() + at));
      at += 2;
      if (length > bytes.size() - at) return Status(kRecordShort);
      if (run.keyed && next_slot < slots.size()) {
        // A rejected value does not end the walk, so later slots are still filled.
        s.Keep(TakeValue(slots[next_slot++], side, bytes.substr(at, length)));
      }
      at += length;
      // A record may stop between the strings of a run: with a count of 3 and two strings present,
      // the walk ends here instead of reporting a short record.
      if (at == bytes.size() && i + 1 < run.count) break;
    }
  }
  return s;
}

uint32_t NewSecondaryEntries(const RecordContext& c) {
  uint32_t count = 0;
  for (size_t i = 1; i < c.fields.slots.size(); ++i) {
    const std::string_view old_value = SlotText(c.fields.slots[i].old_key);
    const std::string_view new_value = SlotText(c.fields.slots[i].new_key);
    if (!new_value.empty() && ValueChanged(old_value, new_value)) ++count;
  }
  return count;
}

Status UpdateSecondaryEntries(RecordContext& c, bool delete_old, bool insert_new) {
  std::vector<KeySlot>& slots = c.fields.slots;
  const std::string primary(SlotText(slots[0].new_key));
  for (size_t i = 1; i < slots.size(); ++i) {
    KeySlot& slot = slots[i];
    const std::string_view old_value = SlotText(slot.old_key);
    const std::string_view new_value = SlotText(slot.new_key);
    // Equal sides are skipped even when just one flag is set, so a plain delete needs empty new
    // values and a plain insert empty old ones.
    if (!ValueChanged(old_value, new_value)) continue;
    if (delete_old && !old_value.empty()) {
      const Status s = DeleteKey(c, SecondaryIndexKey(slot, old_value, primary));
      // An old entry that is already gone is accepted; any other failure returns with earlier
      // slots already changed.
      if (!s.ok() && s.code() != KST_NOT_FOUND) return s;
    }
    if (insert_new && !new_value.empty()) {
      const Status s = PutKey(c, SecondaryIndexKey(slot, new_value, primary), {}, PutMode::kPut);
      if (!s.ok()) return s;
    }
  }
  return kOk;
}

KDX_NAMESPACE_END
