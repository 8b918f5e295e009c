/*
 * Gives a run's field size in the empty record and, for keyed string runs, whether they can be
 * keys and how long.
 */
#include "engine/record/descriptor_walk.h"

KDX_NAMESPACE_BEGIN

uint32_t EmptyFieldSize(const DescriptorRun& run) {
  return run.is_string() ? 2 : NumericSize(run.type);
}

bool KeyedRunValid(const DescriptorRun& run) {
  if (run.fixed_width) return run.mark_count == 0 && run.width > 0;
  return run.mark_count != 0;
}

uint32_t RunKeyLength(const DescriptorRun& run) {
  return run.fixed_width ? run.width : run.mark_count;
}

KDX_NAMESPACE_END
