// KdxMovePtr: moves a key's position by many records while the host's events keep running, and
// KdxCancel, which stops it. During a move the dataset is busy: other calls on it are refused,
// except KdxCancel and KdxClose, which reach it through the events the move dispatches.
#include <cstdlib>

#include "engine/api/api.h"
#include "engine/api/shield.h"
#include "engine/dataset/call_frame.h"
#include "engine/dataset/dispatch.h"
#include "engine/keys/slot_steps.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr int64_t kStepsPerDispatch = 25;

Status Steps(DatasetContext& c, KeySlot& slot, int32_t count, bool no_yield) {
  SlotHit hit;
  Status s = StepCurrent(c, slot, &hit);
  if (!s.ok() && s.code() != KST_NOT_FOUND) return s;
  const int64_t steps = std::llabs(static_cast<int64_t>(count));
  for (int64_t i = 0; i < steps; ++i) {
    s = count > 0 ? StepNext(c, slot, &hit) : StepPrev(c, slot, &hit);
    if (!s.ok()) return s;
    if (i % kStepsPerDispatch != 0) continue;
    if (!no_yield) DispatchOneEvent();
    if (c.cancel_cell == kMoveCancelled || c.cancel_cell == kCloseAsked) {
      return Status(KST_INTERUPTED);
    }
  }
  return kOk;
}

Status Move(const HostHandle* handle, const int16_t* index, const int32_t* count,
            const int16_t* no_yield) {
  KeySlot* slot = nullptr;
  CallFrame call(handle, kMove, {index, &slot});
  Status s = call.status();
  if (s.ok() && count == nullptr) s = Status(KST_BAD_PARAMETER_VALUE);
  if (s.ok() && *count != 0) {
    s = Steps(call.context(), *slot, *count, no_yield != nullptr && *no_yield != 0);
  }
  return call.Finish(s);
}

Status Cancel(const HostHandle* handle) {
  DatasetRef dataset(handle, /*check_registry=*/false);
  if (!dataset || dataset->self != dataset.get()) return Status(KST_BAD_DATASET_NUMBER);
  if (dataset->cancel_cell == kNoMove) return Status(KST_NOT_FOUND);
  dataset->cancel_cell = kMoveCancelled;
  return kOk;
}

}  // namespace

namespace api {

int16_t MovePtr(const HostHandle* handle, const int16_t* key_index, const int32_t* count,
                const int16_t* no_yield) {
  return Shield([&] { return Move(handle, key_index, count, no_yield); });
}

int16_t Cancel(const HostHandle* handle) {
  return Shield([&] { return kdx::Cancel(handle); });
}

}  // namespace api

KDX_NAMESPACE_END
