// A host string owned by the harness, as a host program keeps one: freed when it goes.
#ifndef KDX_BENCH_HOST_STRING_H_
#define KDX_BENCH_HOST_STRING_H_

#include <cstdint>
#include <string_view>

#include "kdx/hostrt.h"

namespace kdx::bench {

class HostString {
 public:
  HostString() = default;
  explicit HostString(std::string_view bytes)
      : value_(HostStrAlloc(bytes.data(), static_cast<uint32_t>(bytes.size()))) {}
  HostString(const HostString&) = delete;
  HostString& operator=(const HostString&) = delete;
  ~HostString() { HostStrFree(value_); }

  HSTR* ptr() { return &value_; }
  std::string_view view() const { return {HostStrData(value_), HostStrLen(value_)}; }

 private:
  HSTR value_ = 0;
};

}  // namespace kdx::bench

#endif  // KDX_BENCH_HOST_STRING_H_
