/*
 * Keeps cancel flags and the validation count in the shared library state, where a long-running
 * call can poll them between groups.
 */
#include "engine/maint/long_call.h"

#include "engine/base/library.h"
#include "engine/dataset/dispatch.h"

KDX_NAMESPACE_BEGIN

void RequestValidationCancel() {
  if (ValidationRunning()) Library().validation_cancel = true;
}

void RequestRepairCancel() {
  Library().repair_cancel = true;
}

bool ValidationCancelled() {
  return Library().validation_cancel;
}

bool RepairCancelled() {
  return Library().repair_cancel;
}

bool ValidationRunning() {
  return Library().validations_running > 0;
}

ValidationRun::ValidationRun() {
  ++Library().validations_running;
  Library().validation_cancel = false;
}

ValidationRun::~ValidationRun() {
  --Library().validations_running;
  Library().validation_cancel = false;
}

RepairRun::~RepairRun() {
  Library().repair_cancel = false;
}

void DispatchBeforeGroup(int64_t number, bool every) {
  // With `every` false, groups 1 to 4 and 6 to 9 dispatch, while 0, 5 and 10 are skipped.
  if (every || number % 5 != 0) DispatchOneEvent();
}

KDX_NAMESPACE_END
