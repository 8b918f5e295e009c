#include "engine/keys/slot_steps.h"

#include <cstring>

#include "engine/keys/entry_search.h"
#include "engine/storage/group_image.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr uint8_t kAfterLastKey = 0xFF;

uint8_t Tag(const KeySlot& slot) {
  return slot.cursor_key[0];
}

bool HasTag(const uint8_t* entry, const KeySlot& slot) {
  return EntryKeyLength(entry) > 0 && entry[kEntryKeyOffset] == Tag(slot);
}

// A secondary entry whose field value is `text`: the first |text| bytes equal it (letter case
// ignored) and the separator follows.
bool MatchesValue(const uint8_t* entry, const KeySlot& slot, std::string_view text) {
  if (entry == nullptr || !HasTag(entry, slot)) return false;
  const std::string_view key = EntryKey(entry).substr(1);
  return key.size() > text.size() && key[text.size()] == kKeySeparator &&
         CompareKeys(key.substr(0, text.size()), text) == 0;
}

// The cursor key takes the entry's index key text; the hit views it.
Status Reached(KeySlot& slot, const uint8_t* entry, SlotHit* hit) {
  slot.cursor_state = 0;
  SetSlotText(&slot.cursor_key, EntryKey(entry).substr(1));
  const std::string_view text = SlotText(slot.cursor_key);
  if (slot.field_number == 0) {
    *hit = {text, text};
  } else {
    const size_t separator = text.find(kKeySeparator);
    hit->key = text.substr(0, separator);
    hit->primary =
        separator == std::string_view::npos ? std::string_view() : text.substr(separator + 1);
  }
  return kOk;
}

// Where a step begins: the entry at the slot's own cursor key. When the position still stands on
// that very entry (nothing moved it since this slot reached it: no other slot, read, put, delete
// or freshness check), the search would find it again, so it is not repeated.
const uint8_t* StartingPoint(RecordContext& c, const KeySlot& slot) {
  const std::string_view key = SlotIndexKey(slot.cursor_key);
  if (c.current_group != 0 && c.group_cursor != 0 && !c.pending &&
      c.group_cursor < EndMarkOffset(c.group.get())) {
    const uint8_t* entry = c.group.get() + c.group_cursor;
    if (IsWholeOrFirstPiece(EntryPiece(entry)) && EntryKey(entry) == key) {
      c.last_group_error = 0;
      return entry;
    }
  }
  return Locate(c, key);
}

// The starting search failed in the group layer (it left no position): the step reports that
// cause rather than the "no position" of the step after it.
bool SearchFailed(const RecordContext& c) {
  return c.group_cursor == 0 && c.last_group_error != 0;
}

// A step lands strictly past the slot's cursor key in key order (`direction` 1 forward, -1
// back), else the entry sequence is damaged: without this a host's walk could return one key, or
// a cycle of keys, for ever. A shared dataset may be in the middle of another program's change,
// so there the step reports it as the order check does, as worth repeating.
// A key text holding a zero byte, which no writer stores, would be cut short in the cursor key
// and met again by every step from it; it counts as not past.
Status MovedPast(const RecordContext& c, const KeySlot& slot, const uint8_t* reached,
                 int direction) {
  const std::string_view key = EntryKey(reached);
  const int order = CompareKeys(key, SlotIndexKey(slot.cursor_key));
  if (order * direction > 0 && key.find('\0') == std::string_view::npos) return kOk;
  return Status(c.shared ? KST_SEQUENCE_ERROR : KST_BAD_FILE);
}

Status Missed(const RecordContext& c, const uint8_t* other_key_entry) {
  return other_key_entry != nullptr ? Status(KST_NOT_FOUND) : MissStatus(c);
}

}  // namespace

std::string_view SlotText(const SlotKey& key) {
  const char* text = reinterpret_cast<const char*>(key.data() + 1);
  return std::string_view(text, strnlen(text, key.size() - 2));
}

std::string_view SlotIndexKey(const SlotKey& key) {
  return std::string_view(reinterpret_cast<const char*>(key.data()), 1 + SlotText(key).size());
}

void SetSlotText(SlotKey* key, std::string_view text) {
  const size_t length = std::min(text.size(), key->size() - 2);
  if (length != 0) std::memcpy(key->data() + 1, text.data(), length);
  (*key)[1 + length] = 0;
}

Status SeekKey(RecordContext& c, KeySlot& slot, std::string_view text, SlotHit* hit) {
  if (text.empty() || text.size() > slot.key_length || text.size() > 255) {
    return Status(KST_INVALID_KEY);
  }
  SetSlotText(&slot.new_key, text);
  SetSlotText(&slot.cursor_key, text);
  const uint8_t* entry = Locate(c, SlotIndexKey(slot.cursor_key));
  Status s = SearchFailed(c) ? Status(c.last_group_error) : kOk;
  if (s.ok() && slot.field_number != 0) {
    if (entry == nullptr) s = NextEntry(c, &entry);
    if (!MatchesValue(entry, slot, text)) entry = nullptr;
  }
  if (!s.ok() || entry == nullptr || !HasTag(entry, slot)) {
    slot.cursor_state = 1;
    c.pending = true;
    return s.ok() ? MissStatus(c) : s;
  }
  return Reached(slot, entry, hit);
}

Status StepNext(RecordContext& c, KeySlot& slot, SlotHit* hit) {
  const uint8_t* entry = StartingPoint(c, slot);
  if (SearchFailed(c)) return Status(c.last_group_error);
  const uint8_t* next = nullptr;
  Status s;
  if (entry != nullptr && EntryPiece(entry) > 0) {
    // Over the later pieces of the record at the cursor; a chain cut short ends at the next key.
    const std::string record(EntryKey(entry));
    do {
      s = NextEntry(c, &entry);
      if (entry != nullptr && EntryKey(entry) != record) next = entry;
    } while (s.ok() && next == nullptr && entry != nullptr && EntryPiece(entry) > 0);
  }
  if (s.ok() && next == nullptr) s = NextEntry(c, &next);
  slot.cursor_state = c.pending ? 1 : 0;
  if (s.ok() && next != nullptr && HasTag(next, slot)) s = MovedPast(c, slot, next, 1);
  if (!s.ok() || next == nullptr || !HasTag(next, slot)) {
    slot.cursor_key[1] = kAfterLastKey;
    slot.cursor_key[2] = 0;
    return s.ok() ? Missed(c, next) : s;
  }
  return Reached(slot, next, hit);
}

Status StepPrev(RecordContext& c, KeySlot& slot, SlotHit* hit) {
  const uint8_t* entry = StartingPoint(c, slot);
  if (SearchFailed(c)) return Status(c.last_group_error);
  Status s;
  while (s.ok() && entry != nullptr && (EntryPiece(entry) > 1 || EntryPiece(entry) < -1)) {
    s = PrevEntry(c, &entry);
  }
  const uint8_t* previous = nullptr;
  if (s.ok()) s = PrevEntry(c, &previous);
  slot.cursor_state = c.pending ? 1 : 0;
  if (s.ok() && previous != nullptr && HasTag(previous, slot)) {
    s = MovedPast(c, slot, previous, -1);
  }
  if (!s.ok() || previous == nullptr || !HasTag(previous, slot)) {
    slot.cursor_key[1] = 0;
    return s.ok() ? Missed(c, previous) : s;
  }
  return Reached(slot, previous, hit);
}

Status StepCurrent(RecordContext& c, KeySlot& slot, SlotHit* hit) {
  const uint8_t* entry = StartingPoint(c, slot);
  if (SearchFailed(c)) return Status(c.last_group_error);
  const std::string_view text = SlotText(slot.cursor_key);
  if (slot.field_number != 0 && text.find(kKeySeparator) == std::string_view::npos &&
      entry == nullptr) {
    // A value that was sought but not found: the first entry with that value, if any.
    const Status s = NextEntry(c, &entry);
    if (!s.ok()) return s;
    if (!MatchesValue(entry, slot, text)) {
      slot.cursor_state = 1;
      c.pending = true;
      entry = nullptr;
    }
  }
  if (entry != nullptr && HasTag(entry, slot)) {
    Status s = Reached(slot, entry, hit);
    SetSlotText(&slot.new_key, SlotText(slot.cursor_key));
    return s;
  }
  return Missed(c, entry);
}

KDX_NAMESPACE_END
