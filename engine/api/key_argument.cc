#include "engine/api/key_argument.h"

#include <algorithm>

#include "engine/api/host_args.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

Status KeyArgument::Read(const HSTR* variable) {
  const std::string_view text = InputString(variable).value_or(std::string_view());
  if (text.size() > kLongestKeyArgument) return Status(KST_INVALID_KEY);  // before any copy
  std::copy(text.begin(), text.end(), copy_.begin());
  length_ = NormalizeKey(copy_.data(), text.size());
  return kOk;
}

KDX_NAMESPACE_END
