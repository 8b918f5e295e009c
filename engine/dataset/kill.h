#ifndef KDX_ENGINE_DATASET_KILL_H_
#define KDX_ENGINE_DATASET_KILL_H_

#include <optional>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"

KDX_NAMESPACE_BEGIN

// Removes a dataset's files unless some program has it open. `name` is empty when the host
// variable holds no string.
Status KillDataset(std::optional<std::string_view> name);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_KILL_H_
