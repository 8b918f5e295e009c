/*
 * Copies a host key into the object's own buffer and normalizes it there, leaving the host's
 * string unchanged.
 */
#include "engine/api/key_argument.h"

#include <algorithm>

#include "engine/api/host_args.h"
#include "engine/base/input_text.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

Status KeyArgument::Read(const HSTR* variable) {
  std::string_view text;
  if (Status s = ReadInput(variable, &text); !s.ok()) return s;
  // copy_ holds 255 bytes; 256 would overrun it.
  if (text.size() > kLongestKeyArgument) return Status(KST_INVALID_KEY);  // before any copy
  std::copy(text.begin(), text.end(), copy_.begin());
  length_ = NormalizeKey(copy_.data(), text.size());
  return kOk;
}

KDX_NAMESPACE_END
