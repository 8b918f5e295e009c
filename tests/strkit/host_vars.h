// Host string variables for the toolkit tests, and a check that arguments survive a call.
#ifndef KDX_TESTS_STRKIT_HOST_VARS_H_
#define KDX_TESTS_STRKIT_HOST_VARS_H_

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kdx/hostrt.h"

namespace kdx::strkit::test {

// The bytes of a host string ("" for 0 or an invalid reference).
inline std::string BytesOf(HSTR s) {
  const char* data = HostStrData(s);
  return data == nullptr ? std::string() : std::string(data, HostStrLen(s));
}

// Takes over a string an export returned: its bytes, then frees it.
inline std::string Take(HSTR result) {
  std::string bytes = BytesOf(result);
  HostStrFree(result);
  return bytes;
}

// A host string variable the test owns. An empty text leaves it holding no string, as a fresh
// host variable does.
class HostVar {
 public:
  HostVar() = default;
  explicit HostVar(std::string_view bytes)
      : ref_(bytes.empty() ? 0 : HostStrAlloc(bytes.data(), static_cast<uint32_t>(bytes.size()))) {}
  static HostVar Holding(HSTR ref) {
    HostVar var;
    var.ref_ = ref;
    return var;
  }
  HostVar(HostVar&& other) noexcept : ref_(std::exchange(other.ref_, 0)) {}
  HostVar& operator=(HostVar&& other) noexcept {
    std::swap(ref_, other.ref_);
    return *this;
  }
  ~HostVar() { HostStrFree(ref_); }

  HSTR* ptr() { return &ref_; }
  HSTR ref() const { return ref_; }
  std::string bytes() const { return BytesOf(ref_); }

 private:
  HSTR ref_ = 0;
};

// Remembers the references and bytes of a call's string arguments; Verify() fails the test when
// any of them changed.
class ArgsKept {
 public:
  ArgsKept(std::initializer_list<const HostVar*> args) {
    for (const HostVar* arg : args) Keep(*arg);
  }
  explicit ArgsKept(std::span<const HostVar> args) {
    for (const HostVar& arg : args) Keep(arg);
  }
  void Verify() const {
    for (const Kept& k : kept_) {
      EXPECT_EQ(k.arg->ref(), k.ref) << "argument reference changed";
      EXPECT_EQ(k.arg->bytes(), k.bytes) << "argument bytes changed";
    }
  }

 private:
  void Keep(const HostVar& arg) { kept_.push_back({&arg, arg.ref(), arg.bytes()}); }

  struct Kept {
    const HostVar* arg;
    HSTR ref;
    std::string bytes;
  };
  std::vector<Kept> kept_;
};

// Calls `call` with one host variable per text (HSTR* each), then checks that none changed.
template <size_t N, typename Call>
auto WithArgs(const std::array<std::string_view, N>& texts, Call call) {
  std::array<HostVar, N> vars;
  for (size_t i = 0; i < N; ++i) vars[i] = HostVar(texts[i]);
  const ArgsKept kept{std::span<const HostVar>(vars)};
  auto result = std::apply([&](auto&... var) { return call(var.ptr()...); }, vars);
  kept.Verify();
  return result;
}

}  // namespace kdx::strkit::test

#endif  // KDX_TESTS_STRKIT_HOST_VARS_H_
