#include "fuzz/record_model.h"

namespace kdx::fuzz {
namespace {

// The key as the engine compares keys: blanks at both ends dropped, inner runs of blanks as one,
// letters A to Z as a to z.
std::string Compared(std::string_view key) {
  std::string out;
  for (const char c : key) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

void RecordModel::Put(std::string_view key, std::string_view record) {
  records_[Compared(key)] = std::string(record);
}

void RecordModel::Delete(std::string_view key) {
  records_.erase(Compared(key));
}

std::string RecordModel::Differences(const std::map<std::string, std::string>& records) const {
  std::map<std::string, std::string> found;
  for (const auto& [key, record] : records) found[Compared(key)] = record;
  std::string out;
  int lines = 0;
  const auto add = [&](const std::string& line) {
    if (lines++ < 8) out += line + "\n";
  };
  for (const auto& [key, record] : records_) {
    const auto it = found.find(key);
    if (it == found.end()) {
      add("record \"" + key + "\" missing");
    } else if (it->second != record) {
      add("record \"" + key + "\" holds " + std::to_string(it->second.size()) + " bytes, not the " +
          std::to_string(record.size()) + " put");
    }
  }
  for (const auto& [key, record] : found) {
    if (!records_.contains(key)) add("record \"" + key + "\" never put");
  }
  return out;
}

}  // namespace kdx::fuzz
