// The dataset file calls: create and kill.
#include <optional>
#include <string_view>

#include "engine/api/api.h"
#include "engine/api/host_args.h"
#include "engine/api/shield.h"
#include "engine/dataset/create.h"
#include "engine/dataset/kill.h"

// Both calls turn the host's references into plain values inside Shield and leave the real work to
// CreateDataset and KillDataset, whose status goes back to the host.
KDX_NAMESPACE_BEGIN

namespace api {

int16_t Create(const HSTR* name, const int16_t* key_length, const int16_t* group_size,
               const int16_t* initial_groups, const int16_t* fifth_value, const HSTR* descriptor) {
  return Shield([&] {
    // The four numbers are dereferenced below, so all must be present; name and descriptor are
    // left to ReadInput. When both strings are bad, the name's status is the one returned.
    if (key_length == nullptr || group_size == nullptr || initial_groups == nullptr ||
        fifth_value == nullptr) {
      return Status(KST_BAD_PARAMETER_VALUE);
    }
    CreateRequest request;
    if (Status s = ReadInput(name, &request.name); !s.ok()) return s;
    if (Status s = ReadInput(descriptor, &request.descriptor); !s.ok()) return s;
    request.key_length = *key_length;
    request.group_size = *group_size;
    request.initial_groups = *initial_groups;
    request.fifth_value = *fifth_value;
    return CreateDataset(request);
  });
}

int16_t Kill(const HSTR* name) {
  return Shield([&] {
    std::optional<std::string_view> text;
    if (Status s = ReadInput(name, &text); !s.ok()) return s;
    // The optional is handed over unchecked, so KillDataset has to deal with a missing name.
    return KillDataset(text);
  });
}

}  // namespace api

KDX_NAMESPACE_END
