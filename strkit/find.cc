// Non-overlapping pattern search.
#include "strkit/find.h"

#include <cstring>
#include <limits>

namespace kdx::strkit {

bool SameBytes(std::string_view a, std::string_view b, bool case_sensitive) {
  if (a.size() != b.size()) return false;
  // The empty case is answered first because an empty view may hold a null pointer, which memcmp
  // must not be given.
  if (case_sensitive) return a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The result counts from the start of `text`, not from `from`. The checks run in this order so
// that neither size subtraction can wrap; a start at the end finds nothing, even for an empty
// pattern.
size_t FindFrom(std::string_view text, std::string_view pattern, size_t from, bool case_sensitive) {
  if (from >= text.size()) return kNone;
  if (pattern.empty()) return from;
  if (pattern.size() > text.size() - from) return kNone;
  const size_t last_start = text.size() - pattern.size();
  if (case_sensitive) {
    // memchr skips to candidates for the first byte; memcmp confirms the rest.
    const char first = pattern.front();
    size_t at = from;
    while (at <= last_start) {
      // Only possible starting positions are scanned, so the memcmp below never reads past the
      // text.
      const void* hit = std::memchr(text.data() + at, first, last_start - at + 1);
      if (hit == nullptr) return kNone;
      at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
      if (std::memcmp(text.data() + at + 1, pattern.data() + 1, pattern.size() - 1) == 0) return at;
      ++at;
    }
    return kNone;
  }
  for (size_t at = from; at <= last_start; ++at) {
    if (SameBytes(text.substr(at, pattern.size()), pattern, false)) return at;
  }
  return kNone;
}

// Matches do not overlap: "aa" occurs in "aaaa" at 0 and 2, so n = 3 returns kNone with `seen` 2.
// On success `seen` is n - 1.
Located LocateNth(std::string_view text, std::string_view pattern, uint64_t n,
                  bool case_sensitive) {
  uint64_t seen = 0;
  if (pattern.empty() || n == 0) return {kNone, 0};
  size_t from = 0;
  for (;;) {
    const size_t at = FindFrom(text, pattern, from, case_sensitive);
    if (at == kNone) return {kNone, seen};
    if (seen + 1 == n) return {at, seen};
    ++seen;
    from = at + pattern.size();
  }
}

size_t FindNth(std::string_view text, std::string_view pattern, int64_t n, bool case_sensitive) {
  // Rejecting n below 1 here matters because the cast to unsigned would turn a negative number
  // into a huge one.
  if (text.empty() || n < 1) return kNone;
  // An empty match leaves the search where it was, so every later occurrence is the same one.
  if (pattern.empty()) return 0;
  return LocateNth(text, pattern, static_cast<uint64_t>(n), case_sensitive).offset;
}

uint64_t CountOccurrences(std::string_view text, std::string_view pattern) {
  // No text holds that many occurrences, so the search runs to the end and `seen` is the total; an
  // empty pattern yields 0.
  return LocateNth(text, pattern, std::numeric_limits<uint64_t>::max()).seen;
}

}  // namespace kdx::strkit
