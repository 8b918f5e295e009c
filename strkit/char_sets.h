// Character sets: strings read as lists of bytes.
#ifndef KDX_STRKIT_CHAR_SETS_H_
#define KDX_STRKIT_CHAR_SETS_H_

#include <cstddef>
#include <string_view>

namespace kdx::strkit {

// SetIndex(byte): the 1-based position of the first occurrence of the byte in the set, or 0.
// Built for all 256 bytes in one pass over the set, so a lookup costs no search.
class SetIndex {
 public:
  explicit SetIndex(std::string_view set);
  [[nodiscard]] size_t operator()(char byte) const {
    return index_[static_cast<unsigned char>(byte)];
  }

 private:
  size_t index_[256] = {};
};

}  // namespace kdx::strkit

#endif  // KDX_STRKIT_CHAR_SETS_H_
