// How the toolkit reads its arguments and hands strings to the host.
//
// Arguments are read through the host runtime on every use rather than cached: creating a host
// string may move the host's other strings, so a function fetches its arguments' bytes again
// after each creation. Every string a function returns is created once at its exact length and
// filled front to back by a Writer.
#ifndef KDX_STRKIT_HOST_TEXT_H_
#define KDX_STRKIT_HOST_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kdx/hostrt.h"

namespace kdx::strkit {

// The longest string a host variable can hold.
inline constexpr size_t kMaxString = 65535;
// The largest count or field number a 16-bit result can tell.
inline constexpr uint64_t kMaxCount = 32767;

// The bytes of a host string; empty for 0 or an invalid reference.
[[nodiscard]] std::string_view ReadText(HSTR s);

// A string argument, kept as its reference and read afresh on every View().
class TextArg {
 public:
  explicit TextArg(const HSTR* arg) : ref_(arg != nullptr ? *arg : 0) {}
  [[nodiscard]] std::string_view View() const { return ReadText(ref_); }

 private:
  HSTR ref_;
};

// `length` bytes of `bytes` from `offset` on, cut at its end; never throws.
[[nodiscard]] inline std::string_view Slice(std::string_view bytes, size_t offset,
                                            size_t length = std::string_view::npos) {
  if (offset >= bytes.size()) return {};
  return std::string_view(bytes.data() + offset, std::min(length, bytes.size() - offset));
}

[[nodiscard]] inline int32_t ReadNumber(const int16_t* arg) {
  return arg != nullptr ? *arg : 0;
}
[[nodiscard]] inline int32_t ReadNumber(const int32_t* arg) {
  return arg != nullptr ? *arg : 0;
}

[[nodiscard]] inline int16_t ClampCount(uint64_t count) {
  return static_cast<int16_t>(std::min(count, kMaxCount));
}

// Fills a new string from front to back. Never writes past the end it was given.
class Writer {
 public:
  Writer(char* out, size_t size) : out_(out), end_(out + size) {}

  void Put(std::string_view bytes) {
    const size_t n = std::min(bytes.size(), Room());
    if (n != 0) std::memmove(out_, bytes.data(), n);
    out_ += n;
  }
  void Fill(char byte, size_t count) {
    const size_t n = std::min(count, Room());
    std::memset(out_, byte, n);
    out_ += n;
  }
  void Repeat(std::string_view bytes, uint64_t times) {
    if (bytes.empty()) return;
    for (uint64_t i = 0; i < times && Room() != 0; ++i) Put(bytes);
  }
  void Put(char byte) {
    if (Room() != 0) *out_++ = byte;
  }
  void PutLength(size_t length) {
    const unsigned char word[2] = {static_cast<unsigned char>(length & 0xFF),
                                   static_cast<unsigned char>((length >> 8) & 0xFF)};
    Put(std::string_view(reinterpret_cast<const char*>(word), 2));
  }
  [[nodiscard]] size_t Room() const { return static_cast<size_t>(end_ - out_); }

 private:
  char* out_;
  char* end_;
};

// Creates a host string of exactly `length` bytes filled by `fill(Writer&)`. The empty result
// (0) for length 0, for a length the host cannot hold, or when the host cannot create it.
template <typename Fill>
[[nodiscard]] HSTR MakeString(uint64_t length, Fill&& fill) {
  if (length == 0 || length > kMaxString) return 0;
  const HSTR result = HostStrAlloc(nullptr, static_cast<uint32_t>(length));
  if (result == 0) return 0;
  Writer writer(HostStrData(result), static_cast<size_t>(length));
  fill(writer);
  return result;
}

// A new string of the text's length whose byte i is map(text bytes, i), made front to back.
template <typename Map>
[[nodiscard]] HSTR MapBytes(const TextArg& text, Map&& map) {
  return MakeString(text.View().size(), [&](Writer& out) {
    const std::string_view source = text.View();
    for (size_t i = 0; i < source.size(); ++i) out.Put(map(source, i));
  });
}

// A new string of the bytes i of text[from, to) for which keep(text bytes, i) holds; they are
// counted first, then copied in runs.
template <typename Keep>
[[nodiscard]] HSTR KeepBytes(const TextArg& text, size_t from, size_t to, Keep&& keep) {
  const auto for_each_run = [&](std::string_view source, auto&& take) {
    const size_t end = std::min(to, source.size());
    for (size_t i = from; i < end;) {
      while (i < end && !keep(source, i)) ++i;
      const size_t start = i;
      while (i < end && keep(source, i)) ++i;
      if (i != start) take(source.substr(start, i - start));
    }
  };
  uint64_t length = 0;
  for_each_run(text.View(), [&](std::string_view run) { length += run.size(); });
  return MakeString(length, [&](Writer& out) {
    for_each_run(text.View(), [&](std::string_view run) { out.Put(run); });
  });
}

// A new host string holding `bytes`, which must not be host string bytes (those may move while
// the string is created); the empty result for none.
[[nodiscard]] HSTR CopyText(std::string_view bytes);

// A new host string of `length` bytes of `source` from `offset` on; the empty result for none.
// REQUIRES: the range lies inside the argument.
[[nodiscard]] HSTR CopyRange(const TextArg& source, size_t offset, size_t length);

// The reference a host string variable holds. Variables inside host structures are packed and
// may sit at any address, so they are read and written as bytes.
[[nodiscard]] inline HSTR LoadRef(const void* variable) {
  HSTR ref;
  std::memcpy(&ref, variable, sizeof ref);
  return ref;
}
inline void StoreRef(void* variable, HSTR ref) {
  std::memcpy(variable, &ref, sizeof ref);
}

// A variable that may be assigned: present, and holding no string or a live one.
[[nodiscard]] bool IsAssignable(const void* variable);

// Stores `value` in the variable and frees the string it held before.
// REQUIRES: IsAssignable(variable).
void Assign(void* variable, HSTR value);

}  // namespace kdx::strkit

#endif  // KDX_STRKIT_HOST_TEXT_H_
