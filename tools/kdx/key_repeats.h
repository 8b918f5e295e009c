// The keys one load has stored, by the engine's idea of the same key (spaces trimmed and runs of
// them made one, letters without case), so that a key repeated inside the input is found: the
// later record replaces the earlier one, which the summary and the messages then say.
#ifndef KDX_TOOLS_KDX_KEY_REPEATS_H_
#define KDX_TOOLS_KDX_KEY_REPEATS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kdx::tool {

class KeyRepeats {
 public:
  // Remembers `key` as stored from `line`; the line that stored the same key earlier in this
  // input, or 0.
  int64_t Stored(std::string_view key, int64_t line);
  // The line that stored the same key earlier in this input, or 0; remembers nothing.
  int64_t EarlierLine(std::string_view key) const;

 private:
  static std::string Identity(std::string_view key);

  std::unordered_map<std::string, int64_t> lines_;
};

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_KEY_REPEATS_H_
