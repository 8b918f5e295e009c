/*
 * Maps a key's normalized, case-folded form to the line that stored it last.
 */
#include "tools/kdx/key_repeats.h"

#include "engine/storage/keys.h"

namespace kdx::tool {

std::string KeyRepeats::Identity(std::string_view key) {
  std::string identity(key);
  NormalizeKey(&identity);
  for (char& c : identity) c = static_cast<char>(FoldCase(static_cast<uint8_t>(c)));
  return identity;
}

int64_t KeyRepeats::Stored(std::string_view key, int64_t line) {
  const auto [at, added] = lines_.try_emplace(Identity(key), line);
  if (added) return 0;
  const int64_t earlier = at->second;
  at->second = line;
  return earlier;
}

int64_t KeyRepeats::EarlierLine(std::string_view key) const {
  const auto at = lines_.find(Identity(key));
  return at == lines_.end() ? 0 : at->second;
}

}  // namespace kdx::tool
