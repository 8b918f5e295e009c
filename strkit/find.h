// The one search behind every delimited-field function.
//
// Occurrences of a pattern are found left to right without overlap: after a match the search
// resumes right behind it.
#ifndef KDX_STRKIT_FIND_H_
#define KDX_STRKIT_FIND_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kdx::strkit {

inline constexpr size_t kNone = std::string_view::npos;

[[nodiscard]] inline unsigned char FoldCase(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Byte equality of two ranges of one length, ASCII letters folded unless `case_sensitive`.
[[nodiscard]] bool SameBytes(std::string_view a, std::string_view b, bool case_sensitive);

// The first occurrence of `pattern` at or after `from`, or kNone. An empty pattern matches at
// `from` while text remains there.
[[nodiscard]] size_t FindFrom(std::string_view text, std::string_view pattern, size_t from,
                              bool case_sensitive = true);

// Where occurrence `n` (from 1) starts, and how many occurrences the search passed on the way:
// n − 1 when it was found, every occurrence in the text when it was not.
struct Located {
  size_t offset;
  uint64_t seen;
};
// An empty pattern has no occurrences here.
[[nodiscard]] Located LocateNth(std::string_view text, std::string_view pattern, uint64_t n,
                                bool case_sensitive = true);

// The start of occurrence `n`, or kNone (also for an empty text or n < 1).
[[nodiscard]] size_t FindNth(std::string_view text, std::string_view pattern, int64_t n,
                             bool case_sensitive);

// The number of occurrences; 0 for an empty text or an empty pattern.
[[nodiscard]] uint64_t CountOccurrences(std::string_view text, std::string_view pattern);

// Steps through the fields of a text from field 1. An empty delimiter has no occurrences, so
// the whole text is then one field.
class FieldCursor {
 public:
  FieldCursor(std::string_view text, std::string_view delimiter)
      : text_(text), delimiter_(delimiter), end_(Locate(0)) {}

  [[nodiscard]] size_t start() const { return start_; }
  // Where the field ends: the start of the delimiter behind it, or the end of the text.
  [[nodiscard]] size_t end() const { return end_ == kNone ? text_.size() : end_; }
  [[nodiscard]] bool last() const { return end_ == kNone; }
  [[nodiscard]] std::string_view field() const { return text_.substr(start_, end() - start_); }
  [[nodiscard]] std::string_view rest() const { return text_.substr(start_); }

  // Moves to the next field; false when the current one is the last.
  bool Next() {
    if (last()) return false;
    start_ = end_ + delimiter_.size();
    end_ = Locate(start_);
    return true;
  }

 private:
  [[nodiscard]] size_t Locate(size_t from) const {
    return delimiter_.empty() ? kNone : FindFrom(text_, delimiter_, from);
  }

  std::string_view text_;
  std::string_view delimiter_;
  size_t start_ = 0;
  size_t end_;
};

}  // namespace kdx::strkit

#endif  // KDX_STRKIT_FIND_H_
