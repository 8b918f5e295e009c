#include "engine/dataset/key_index.h"

#include "engine/dataset/attach.h"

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

Status BeginRead(const DatasetRef& dataset, const int16_t* index, KeySlot** slot) {
  if (!dataset || !Attach(dataset.get())) return Status(KST_BAD_DATASET_NUMBER);
  if (dataset->cancel_cell != 0) return Status(KST_BUSY);
  return SlotForIndex(*dataset.get(), index, slot);
}

KDX_NAMESPACE_END
