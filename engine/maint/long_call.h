// What validation and repair keep between calls: the cancel requests of mode -1, the count of
// running validations, and the dispatch step they take between groups.
#ifndef KDX_ENGINE_MAINT_LONG_CALL_H_
#define KDX_ENGINE_MAINT_LONG_CALL_H_

#include <cstdint>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// A validation cancel counts only while a validation runs; a repair cancel made while none runs
// stays pending and stops the next repair at its first group.
void RequestValidationCancel();
void RequestRepairCancel();
[[nodiscard]] bool ValidationCancelled();
[[nodiscard]] bool RepairCancelled();
[[nodiscard]] bool ValidationRunning();

// Marks one validation as running for its lifetime. It starts and ends with the cancel request
// cleared.
class ValidationRun {
 public:
  ValidationRun();
  ~ValidationRun();
  ValidationRun(const ValidationRun&) = delete;
  ValidationRun& operator=(const ValidationRun&) = delete;
};

// Marks one repair for its lifetime: the repair cancel request is dropped when it ends, whatever
// its outcome.
class RepairRun {
 public:
  RepairRun() = default;
  ~RepairRun();
  RepairRun(const RepairRun&) = delete;
  RepairRun& operator=(const RepairRun&) = delete;
};

// The dispatch step before group `number`: before every group when `every`, else before every
// group whose number is not a multiple of 5.
void DispatchBeforeGroup(int64_t number, bool every);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_MAINT_LONG_CALL_H_
