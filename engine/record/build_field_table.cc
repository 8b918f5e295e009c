// Building the field table from the reserved note's value ("%d," with the key size before the
// definition, then the descriptor):
//  1. Split off the key size; keep the descriptor upper-cased.
//  2. Measure the descriptor and hold it to the definition's limits: a damaged note must not
//     yield a key slot outside the key map or a key longer than a slot holds.
//  3. Slot 0 for the primary key, then one slot per keyed string field in field order, each with
//     its tag in the three key buffers; the key map points at them.
//  4. Install the table only when everything succeeded.
#include <algorithm>
#include <new>

#include "engine/record/descriptor.h"
#include "engine/record/descriptor_scan.h"
#include "engine/record/descriptor_walk.h"

KDX_NAMESPACE_BEGIN

namespace {

// The key size before the definition: a primary key of 1 to 252 bytes plus 3, capped at 255.
constexpr uint32_t kMinStoredKeySize = 4;
constexpr uint32_t kMaxStoredKeySize = 255;
constexpr uint8_t kPrimarySlotFieldNumber = 0;

Status SplitNote(std::string_view value, uint16_t* key_size, std::string_view* descriptor) {
  size_t position = 0;
  const uint32_t k = ReadDecimal(value, &position);
  if (position == 0 || position >= value.size() || value[position] != ',') {
    return Status(KST_BAD_FORMAT);
  }
  if (k < kMinStoredKeySize || k > kMaxStoredKeySize) return Status(KST_BAD_FORMAT);
  *descriptor = value.substr(position + 1);
  if (descriptor->size() > kMaxDescriptorCopy) return Status(KST_BAD_FORMAT);
  *key_size = static_cast<uint16_t>(k);
  return kOk;
}

void SetTags(KeySlot* slot, uint8_t tag) {
  slot->cursor_key[0] = tag;
  slot->old_key[0] = tag;
  slot->new_key[0] = tag;
}

// Fills the secondary slots; the limits already hold every keyed field inside the key map.
Status FillKeySlots(FieldTable* table) {
  DescriptorWalker walker(table->descriptor);
  DescriptorRun run;
  uint64_t field = 0;
  size_t slot = 1;
  for (;;) {
    const WalkStep step = walker.NextRun(&run);
    if (step == WalkStep::kEnd) return kOk;
    if (step == WalkStep::kFormatError) return Status(KST_BAD_FORMAT);
    if (!run.keyed || !run.is_string()) {
      field += run.count;
      continue;
    }
    for (uint64_t i = 0; i < run.count; ++i) {
      ++field;
      if (field > kMaxKeyedField || slot >= table->slots.size()) return Status(KST_BAD_FORMAT);
      KeySlot& s = table->slots[slot];
      s.field_number = static_cast<uint16_t>(field);
      s.key_length = static_cast<uint16_t>(RunKeyLength(run));
      s.kind = run.fixed_width ? '*' : ' ';
      SetTags(&s, static_cast<uint8_t>(kSecondaryTagBase + field));
      table->key_map[field] = static_cast<uint8_t>(slot);
      ++slot;
    }
  }
}

Status Build(std::string_view note_value, FieldTable* table) {
  uint16_t key_size = 0;
  std::string_view text;
  Status s = SplitNote(note_value, &key_size, &text);
  if (!s.ok()) return s;

  table->descriptor.assign(text);
  std::transform(table->descriptor.begin(), table->descriptor.end(), table->descriptor.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  table->key_map.fill(kNoSlot);
  table->key_map[0] = 0;

  DescriptorSize size;
  s = MeasureDescriptor(table->descriptor, &size);
  if (!s.ok()) return s;
  DescriptorScan scan;
  s = ScanDescriptor(table->descriptor, &scan);
  if (!s.ok()) return s;
  s = CheckKeyLimits(scan, key_size);
  if (!s.ok()) return s;

  table->slots.assign(size_t{size.key_count} + 1, KeySlot{});
  KeySlot& primary = table->slots[0];
  primary.field_number = kPrimarySlotFieldNumber;
  primary.key_length = static_cast<uint16_t>(key_size - 3);
  primary.kind = ' ';
  SetTags(&primary, kPrimaryTag);
  table->empty_record_size = size.empty_record_size;
  return FillKeySlots(table);
}

}  // namespace

Status BuildFieldTable(std::string_view note_value, FieldTable* table) {
  FieldTable built;
  try {
    Status s = Build(note_value, &built);
    if (!s.ok()) return s;
  } catch (const std::bad_alloc&) {
    return Status(KST_OUT_OF_MEMORY);
  }
  *table = std::move(built);
  return kOk;
}

KDX_NAMESPACE_END
