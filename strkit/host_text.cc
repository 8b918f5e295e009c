// Reading host strings and assigning host string variables.
#include "strkit/host_text.h"

namespace kdx::strkit {

// Reads host strings as views with an explicit length, so zero bytes count as text, and creates or
// assigns new ones.
std::string_view ReadText(HSTR s) {
  const char* data = HostStrData(s);
  if (data == nullptr) return {};
  return std::string_view(data, HostStrLen(s));
}

HSTR CopyText(std::string_view bytes) {
  return MakeString(bytes.size(), [&](Writer& out) { out.Put(bytes); });
}

HSTR CopyRange(const TextArg& source, size_t offset, size_t length) {
  // The source is viewed inside the callback because creating the string may move it.
  return MakeString(length, [&](Writer& out) { out.Put(Slice(source.View(), offset, length)); });
}

bool IsAssignable(const void* variable) {
  if (variable == nullptr) return false;
  const HSTR held = LoadRef(variable);
  return held == 0 || HostStrIsValid(held) != 0;
}

void Assign(void* variable, HSTR value) {
  const HSTR old = LoadRef(variable);
  // Stored before the old string is freed, so the variable never names a freed string.
  StoreRef(variable, value);
  if (old != value) HostStrFree(old);
}

}  // namespace kdx::strkit
