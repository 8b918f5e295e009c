/*
 * Keeps one host-runtime reference per object: construction or Adopt takes it, a move leaves the
 * source at 0, and Clear gives the string up early.
 */
#include "tools/kdx/host_string.h"

#include <new>

namespace kdx::tool {

HostString::HostString(std::string_view bytes)
    : ref_(HostStrAlloc(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
  if (ref_ == 0) throw std::bad_alloc();
}

HostString HostString::Adopt(HSTR reference) {
  HostString s;
  s.ref_ = reference;
  return s;
}

HostString& HostString::operator=(HostString&& other) noexcept {
  // Without this test a self-move would free the string and end up holding none.
  if (this != &other) {
    HostStrFree(ref_);
    ref_ = other.ref_;
    other.ref_ = 0;
  }
  return *this;
}

std::string_view HostString::view() const {
  const char* data = HostStrData(ref_);
  return data == nullptr ? std::string_view() : std::string_view(data, HostStrLen(ref_));
}

void HostString::Clear() {
  HostStrFree(ref_);
  ref_ = 0;
}

}  // namespace kdx::tool
