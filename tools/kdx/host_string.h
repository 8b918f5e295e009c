// A host string the tool owns: freed when it goes out of scope.
#ifndef KDX_TOOLS_KDX_HOST_STRING_H_
#define KDX_TOOLS_KDX_HOST_STRING_H_

#include <string_view>

#include "kdx/hostrt.h"

namespace kdx::tool {

class HostString {
 public:
  HostString() = default;
  // Copies `bytes`; throws std::bad_alloc when the host runtime has no memory.
  explicit HostString(std::string_view bytes);
  static HostString Adopt(HSTR reference);
  ~HostString() { HostStrFree(ref_); }
  HostString(HostString&& other) noexcept : ref_(other.ref_) { other.ref_ = 0; }
  HostString& operator=(HostString&& other) noexcept;
  HostString(const HostString&) = delete;
  HostString& operator=(const HostString&) = delete;

  // The variable, for calls that read it or replace what it holds.
  HSTR* variable() { return &ref_; }
  const HSTR* variable() const { return &ref_; }

  std::string_view view() const;
  bool empty() const { return HostStrLen(ref_) == 0; }
  // Frees the string: the variable then holds none, so a raw read sets exactly the record's
  // bytes instead of copying into the old string and keeping its length.
  void Clear();

 private:
  HSTR ref_ = 0;
};

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_HOST_STRING_H_
