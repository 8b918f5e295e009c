// The dataset file calls: create and kill.
#include "engine/api/api.h"
#include "engine/api/host_args.h"
#include "engine/api/shield.h"
#include "engine/dataset/create.h"
#include "engine/dataset/kill.h"

KDX_NAMESPACE_BEGIN

namespace api {

int16_t Create(const HSTR* name, const int16_t* key_length, const int16_t* group_size,
               const int16_t* initial_groups, const int16_t* fifth_value, const HSTR* descriptor) {
  return Shield([&] {
    if (key_length == nullptr || group_size == nullptr || initial_groups == nullptr ||
        fifth_value == nullptr) {
      return Status(KST_BAD_PARAMETER_VALUE);
    }
    CreateRequest request;
    request.name = InputString(name);
    request.key_length = *key_length;
    request.group_size = *group_size;
    request.initial_groups = *initial_groups;
    request.fifth_value = *fifth_value;
    request.descriptor = InputString(descriptor).value_or(std::string_view());
    return CreateDataset(request);
  });
}

int16_t Kill(const HSTR* name) {
  return Shield([&] { return KillDataset(InputString(name)); });
}

}  // namespace api

KDX_NAMESPACE_END
