// The dataset context: everything one open dataset owns, from open to close. Each layer below
// adds its own section and sees only the sections beneath it.
#ifndef KDX_ENGINE_DATASET_CONTEXT_H_
#define KDX_ENGINE_DATASET_CONTEXT_H_

#include <cstdint>

#include "engine/base/build.h"
#include "engine/record/record_context.h"

KDX_NAMESPACE_BEGIN

// The cancel cell of a running move.
inline constexpr int16_t kNoMove = 0;
inline constexpr int16_t kMoveRunning = 1;
inline constexpr int16_t kMoveCancelled = 2;  // KdxCancel asked the move to stop
inline constexpr int16_t kCloseAsked = 3;     // KdxClose asked the move to stop and close

struct DatasetContext : RecordContext {
  int16_t cancel_cell = 0;  // 16-bit handle or 32-bit marker of a running move; 0 none
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_CONTEXT_H_
