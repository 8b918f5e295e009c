/*
 * Looks up integer settings in INI-style text. ProfileInt turns the file name into a path, reads
 * the whole file and passes the text to ProfileIntFromText, which scans it line by line and leaves
 * the number to LeadingInteger. An unusable name, an unreadable file, an absent key or an
 * exception gives the caller's default.
 */
#include "platform/profile.h"

#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/posix_env.h"
#include "platform/posix_util.h"

namespace kdx::platform {
namespace {

char LowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c) {
  // Counting '\r' as blank lets Trim clean up lines that end in CR LF.
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Relative names need a settings folder; an empty result tells ProfileInt that there is no file to
// read.
std::string ProfilePath(std::string_view file_name) {
  if (IsUnusableName(file_name)) return {};
  if (file_name.front() == '/') return std::string(file_name);
  std::string folder = SettingsFolder();
  if (folder.empty()) return {};
  return folder + "/" + std::string(file_name);
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerChar(c);
  return lower;
}

std::string SettingsFolder() {
  if (const char* folder = NonEmptyVariable("KDX_SETTINGS_DIR")) return folder;
  if (const char* folder = NonEmptyVariable("XDG_CONFIG_HOME")) return folder;
  if (const char* home = NonEmptyVariable("HOME")) return std::string(home) + "/.config";
  return {};
}

int32_t LeadingInteger(std::string_view value) {
  size_t at = 0;
  while (at < value.size() && IsBlank(value[at])) ++at;
  bool negative = false;
  if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
    negative = value[at] == '-';
    ++at;
  }
  uint32_t magnitude = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
    // Unsigned arithmetic wraps where a signed overflow would be undefined: "4294967295" comes out
    // as -1. Parsing stops at the first non-digit, so "-12ab" gives -12 and text without digits
    // gives 0.
    magnitude = magnitude * 10u + static_cast<uint32_t>(value[at] - '0');
  }
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

int32_t ProfileIntFromText(std::string_view text, std::string_view section, std::string_view key,
                           int32_t default_value) {
  bool in_section = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(at, end - at));
    // Advanced before the checks below, since their continue statements would otherwise repeat the
    // same line forever.
    at = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // For "[abc]" the bracket is at 4, so 3 characters are taken; without a closing bracket the
      // name runs to the end of the line.
      std::string_view name = line.substr(1, close == std::string_view::npos ? close : close - 1);
      in_section = EqualsIgnoringCase(Trim(name), section);
      continue;
    }
    size_t equals = line.find('=');
    if (!in_section || equals == std::string_view::npos) continue;
    if (EqualsIgnoringCase(Trim(line.substr(0, equals)), key)) {
      // The first match wins, and a key with no number after "=" yields 0, not the default.
      return LeadingInteger(line.substr(equals + 1));
    }
  }
  return default_value;
}

int32_t PosixEnv::ProfileInt(std::string_view file_name, std::string_view section,
                             std::string_view key, int32_t default_value) {
  return Guarded(default_value, [&] {
    std::string path = ProfilePath(file_name);
    std::string text;
    if (path.empty() || ReadWholeFile(path, &text) != 0) return default_value;
    return ProfileIntFromText(text, section, key, default_value);
  });
}

}  // namespace kdx::platform
