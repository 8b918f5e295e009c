#ifndef KDX_ENGINE_DATASET_CREATE_H_
#define KDX_ENGINE_DATASET_CREATE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"

KDX_NAMESPACE_BEGIN

struct CreateRequest {
  std::optional<std::string_view> name;  // empty when the host variable holds no string
  int16_t key_length = 0;
  int16_t group_size = 0;  // read as unsigned: 32768 arrives as -32768
  int16_t initial_groups = 0;
  int16_t fifth_value = 0;  // 32-bit: creation flags; 16-bit: growth increment
  std::string_view descriptor;
};

// The largest number of groups whose map (4 bytes a group) fits a 16-bit size.
inline constexpr uint16_t kMaxInitialGroups = 16383;

// Writes a new dataset's file set: data file, first-key file, map file with its header, and
// the lock file.
Status CreateDataset(const CreateRequest& request);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_CREATE_H_
