// Reading host strings and assigning host string variables.
#include "strkit/host_text.h"

namespace kdx::strkit {

std::string_view ReadText(HSTR s) {
  const char* data = HostStrData(s);
  if (data == nullptr) return {};
  return std::string_view(data, HostStrLen(s));
}

HSTR CopyRange(const TextArg& source, size_t offset, size_t length) {
  return MakeString(length, [&](Writer& out) { out.Put(Slice(source.View(), offset, length)); });
}

bool IsAssignable(const HSTR* variable) {
  return variable != nullptr && (*variable == 0 || HostStrIsValid(*variable) != 0);
}

void Assign(HSTR* variable, HSTR value) {
  const HSTR old = *variable;
  *variable = value;
  if (old != value) HostStrFree(old);
}

}  // namespace kdx::strkit
