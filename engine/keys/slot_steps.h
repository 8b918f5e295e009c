// The key-slot level: every key slot keeps its own cursor key, and its seeks and steps start
// from that key, so the slots' positions are independent although they share one entry
// position.
#ifndef KDX_ENGINE_KEYS_SLOT_STEPS_H_
#define KDX_ENGINE_KEYS_SLOT_STEPS_H_

#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/record/field_table.h"
#include "engine/record/record_context.h"

KDX_NAMESPACE_BEGIN

// What a slot operation reached: the key text and the primary key text (the same for the
// primary slot). Both view the slot's cursor key.
struct SlotHit {
  std::string_view key;
  std::string_view primary;
};

// The text of a slot key (after its tag byte), up to its terminating zero.
std::string_view SlotText(const SlotKey& key);
// The tag byte and the text: an index key.
std::string_view SlotIndexKey(const SlotKey& key);
void SetSlotText(SlotKey* key, std::string_view text);

// Exact search on the primary key, first match on a secondary key (letter case ignored).
Status SeekKey(RecordContext& context, KeySlot& slot, std::string_view text, SlotHit* hit);
Status StepNext(RecordContext& context, KeySlot& slot, SlotHit* hit);
Status StepPrev(RecordContext& context, KeySlot& slot, SlotHit* hit);
// Reads the entry at the slot's cursor key again.
Status StepCurrent(RecordContext& context, KeySlot& slot, SlotHit* hit);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_KEYS_SLOT_STEPS_H_
