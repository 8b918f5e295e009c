// The calls of the library frame: status texts, the 16-bit extended error, and the 16-bit
// registry entries reached by ordinal.
#include "engine/api/api.h"
#include "engine/api/host_args.h"
#include "engine/api/shield.h"
#include "engine/base/library.h"
#include "engine/base/return_code.h"
#include "engine/dataset/datasets.h"
#include "engine/dataset/library_load.h"

// These calls work mostly on state held by Library(): one extended error shared by all datasets,
// and a registry that records handles per owner. The registry entries answer 1 or 0 instead of a
// status and take the owner from CurrentOwner().
KDX_NAMESPACE_BEGIN

namespace api {

// The result is a new host string, or 0 when building it throws. A null code yields the text for
// KST_BAD_PARAMETER_VALUE.
HSTR ReturnCode(const int16_t* code) {
  try {
    const std::string text = StatusText(code == nullptr ? int16_t{KST_BAD_PARAMETER_VALUE} : *code);
    return HostStrAlloc(text.data(), static_cast<uint32_t>(text.size()));
  } catch (...) {
    return 0;
  }
}

int16_t ExtendedError(const HostHandle* handle, int16_t* extended) {
  return Shield([&] {
    if (handle == nullptr) return Status(KST_BAD_DATASET_NUMBER);
    // Handle 0 asks for the library's own value, and reading it clears it, so a second read gives
    // 0.
    if (*handle == 0) {
      if (extended == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
      *extended = Library().extended_error;
      Library().extended_error = 0;
      return kOk;
    }
    DatasetRef dataset(handle);
    if (!dataset) return Status(KST_BAD_DATASET_NUMBER);
    if (extended == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
    // No operation sets a dataset's own extended error.
    *extended = 0;
    return kOk;
  });
}

// Sets the value when given one, then returns it; unlike ExtendedError, reading here does not
// clear it.
int16_t ExtendedErrorValue(const int16_t* set) {
  if (set != nullptr) Library().extended_error = *set;
  return Library().extended_error;
}

int16_t RegisterDataset(const HostHandle* handle) {
  // Handle 0 stands for the library in ExtendedError, so it is never registered.
  if (handle == nullptr || *handle == 0) return 0;
  return Library().registry.Register(CurrentOwner(), *handle) ? 1 : 0;
}

int16_t UnregisterDataset(const HostHandle* handle) {
  if (handle == nullptr) return 0;
  return Library().registry.Unregister(CurrentOwner(), *handle) ? 1 : 0;
}

int16_t IsDatasetRegistered(const HostHandle* handle) {
  if (handle == nullptr) return 0;
  return Library().registry.IsRegistered(CurrentOwner(), *handle) ? 1 : 0;
}

int16_t CloseAllDatasets() {
  return Shield([] {
    CloseAllOfOwner();
    return kOk;
  });
}

int16_t ExitProcedure(const int16_t* /*parameter*/) {
  UnloadLibrary();
  return 1;
}

}  // namespace api

KDX_NAMESPACE_END
