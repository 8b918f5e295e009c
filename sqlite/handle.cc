/*
 * Wraps engine calls so that host strings are freed and a dataset id is closed by their owners'
 * destructors, while failures come back as a status or false.
 */
#include "sqlite/handle.h"

namespace kdx::sql {

bool HostText::Set(std::string_view bytes) {
  // The old string is freed first, so the new bytes must not point into it.
  HostStrFree(ref_);
  ref_ = HostStrAlloc(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return ref_ != 0;
}

void HostText::Clear() {
  HostStrFree(ref_);
  ref_ = 0;
}

std::string_view HostText::view() const {
  const char* bytes = HostStrData(ref_);
  return bytes == nullptr ? std::string_view() : std::string_view(bytes, HostStrLen(ref_));
}

std::string StatusText(int16_t status) {
  const HSTR text = KdxReturnCode(&status);
  std::string name(HostStrData(text) == nullptr ? "" : HostStrData(text), HostStrLen(text));
  HostStrFree(text);
  if (name.empty()) name = "status " + std::to_string(status);
  return name;
}

int16_t Handle::Open(const std::string& path, bool shared_update, std::unique_ptr<Handle>* handle) {
  HostText name;
  if (!name.Set(path)) return KST_OUT_OF_MEMORY;
  const int16_t largest_cache = 1;
  const int16_t mode = shared_update ? 3 : 2;
  std::unique_ptr<Handle> opened(new Handle);
  const int16_t status = KdxOpen(name.variable(), &largest_cache, &mode, &opened->id_);
  // The caller's handle is set only on KST_OK; otherwise it keeps what it held.
  if (status == KST_OK) *handle = std::move(opened);
  return status;
}

}  // namespace kdx::sql
