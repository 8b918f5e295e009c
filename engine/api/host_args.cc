/*
 * Replaces a host string variable's content, allocating the new string before freeing the old, so
 * failure loses nothing.
 */
#include "engine/api/host_args.h"

KDX_NAMESPACE_BEGIN

Status AssignString(HSTR* variable, std::string_view bytes) {
  if (variable == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  const HSTR fresh = HostStrAlloc(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (fresh == 0) return Status(KST_OUT_OF_MEMORY);
  HostStrFree(*variable);
  *variable = fresh;
  return kOk;
}

KDX_NAMESPACE_END
