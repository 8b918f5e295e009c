/*
 * Turns a reference to a host string into a view of its bytes; the second overload runs the first
 * and flattens nullopt to an empty view.
 */
#include "engine/base/input_text.h"

KDX_NAMESPACE_BEGIN

Status ReadInput(const HSTR* variable, std::optional<std::string_view>* text) {
  // Cleared first, so a refused reference leaves no old value behind.
  text->reset();
  if (variable == nullptr || *variable == 0) return kOk;
  const char* bytes = HostStrData(*variable);
  if (bytes == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  *text = std::string_view(bytes, HostStrLen(*variable));
  return kOk;
}

Status ReadInput(const HSTR* variable, std::string_view* text) {
  std::optional<std::string_view> given;
  const Status s = ReadInput(variable, &given);
  *text = given.value_or(std::string_view());
  return s;
}

KDX_NAMESPACE_END
