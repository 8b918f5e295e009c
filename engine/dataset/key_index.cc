/*
 * Resolves a key index in two steps, index to slot number through key_map and number to slot,
 * checking each before it is used.
 */
#include "engine/dataset/key_index.h"

KDX_NAMESPACE_BEGIN

Status SlotForIndex(DatasetContext& c, const int16_t* index, KeySlot** slot) {
  if (index == nullptr || *index < 0 || *index > 255 || !c.fields_installed) {
    return Status(KST_BAD_PARAMETER_VALUE);
  }
  const uint8_t number = c.fields.key_map[static_cast<size_t>(*index)];
  if (number == kNoSlot || number >= c.fields.slots.size()) return Status(KST_BAD_PARAMETER_VALUE);
  *slot = &c.fields.slots[number];
  return kOk;
}

KDX_NAMESPACE_END
