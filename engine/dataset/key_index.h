#ifndef KDX_ENGINE_DATASET_KEY_INDEX_H_
#define KDX_ENGINE_DATASET_KEY_INDEX_H_

#include <cstdint>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/dataset/context.h"

KDX_NAMESPACE_BEGIN

// The key slot of a key index: 0 for the primary key, else a keyed field's number.
// KST_BAD_PARAMETER_VALUE for a missing index, one outside 0..255, a field that is not keyed, or
// a dataset without a field table.
Status SlotForIndex(DatasetContext& context, const int16_t* index, KeySlot** slot);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_KEY_INDEX_H_
