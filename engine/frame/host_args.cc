/*
 * Carries strings between host variables and the engine. Both readers rest on one check of the
 * reference, and the writer swaps in a new string.
 */
#include "engine/frame/host_args.h"

KDX_NAMESPACE_BEGIN

Status ReadInput(const HSTR* variable, std::optional<std::string_view>* text) {
  text->reset();
  if (variable == nullptr || *variable == 0) return kOk;
  const char* bytes = HostStrData(*variable);
  if (bytes == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  *text = std::string_view(bytes, HostStrLen(*variable));
  return kOk;
}

Status ReadInput(const HSTR* variable, std::string_view* text) {
  std::optional<std::string_view> given;
  // A refused reference leaves `given` empty, so `text` becomes empty on failure too.
  const Status s = ReadInput(variable, &given);
  *text = given.value_or(std::string_view());
  return s;
}

Status AssignString(HSTR* variable, std::string_view bytes) {
  if (variable == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  // Allocated before the old string is freed, so `bytes` may view that string.
  const HSTR fresh = HostStrAlloc(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (fresh == 0) return Status(KST_OUT_OF_MEMORY);
  HostStrFree(*variable);
  *variable = fresh;
  return kOk;
}

KDX_NAMESPACE_END
