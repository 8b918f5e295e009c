// Host structures at exact bounds and record bytes, for the record encode, decode and field
// tests.
#ifndef KDX_TESTS_ENGINE_RECORD_CODEC_TEST_SUPPORT_H_
#define KDX_TESTS_ENGINE_RECORD_CODEC_TEST_SUPPORT_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "kdx/hostrt.h"

namespace kdx::test {

inline constexpr uint8_t kUntouched = 0xEE;

// A host memory block of exactly `size` bytes, filled with kUntouched, freed at the end of the
// scope; the sanitizer sees every byte past it.
class HostBlock {
 public:
  explicit HostBlock(size_t size)
      : size_(size), data_(static_cast<uint8_t*>(HostBlockAlloc(size))) {
    std::memset(data_, kUntouched, size);
  }
  ~HostBlock() { HostBlockFree(data_); }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  std::string bytes() const { return std::string(reinterpret_cast<const char*>(data_), size_); }
  void Fill(size_t offset, std::string_view bytes) {
    std::memcpy(data_ + offset, bytes.data(), bytes.size());
  }
  HSTR String(size_t offset) const {
    HSTR s;
    std::memcpy(&s, data_ + offset, sizeof s);
    return s;
  }
  void SetString(size_t offset, HSTR s) { std::memcpy(data_ + offset, &s, sizeof s); }

 private:
  size_t size_;
  uint8_t* data_;
};

// A 16-bit little-endian number.
inline std::string Le16(uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// A string field as records hold it: its length, then its bytes.
inline std::string Stored(std::string_view text) {
  return Le16(static_cast<uint32_t>(text.size())) + std::string(text);
}

inline std::string HostText(HSTR s) {
  return HostStrIsValid(s) ? std::string(HostStrData(s), HostStrLen(s)) : std::string("<none>");
}

}  // namespace kdx::test

#endif  // KDX_TESTS_ENGINE_RECORD_CODEC_TEST_SUPPORT_H_
