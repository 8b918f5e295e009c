/*
 * Turns the module's arguments into TableArgs in one pass from left to right, stopping at the
 * first argument it cannot place. Whether a bare word is a name depends on what came before it,
 * which a flag remembers. On failure the arguments read so far stay in the result, so callers must
 * go by the returned bool.
 */
#include "sqlite/table_args.h"

#include <string_view>

namespace kdx::sql {

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// 'text' or "text" with the quote doubled inside, as SQLite passes a quoted argument.
std::string Unquoted(std::string_view text) {
  text = Trimmed(text);
  // Only the same quote at both ends counts as quoting; other text comes back trimmed but
  // otherwise as it stands.
  if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') ||
      text.back() != text.front()) {
    return std::string(text);
  }
  const char quote = text.front();
  std::string plain;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    plain.push_back(text[i]);
    // 'it''s' gives it's: the first of two quotes is kept and the second skipped.
    if (text[i] == quote && text[i + 1] == quote) ++i;
  }
  return plain;
}

bool AddNames(std::string_view list, std::vector<std::string>* names, std::string* problem) {
  for (;;) {
    const size_t comma = list.find(',');
    const std::string_view name = Trimmed(list.substr(0, comma));
    // Catches names= with nothing behind it, as well as a,,b and a trailing comma.
    if (name.empty()) {
      *problem = "names= holds an empty name";
      return false;
    }
    names->emplace_back(name);
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

bool ParseTableArgs(int argc, const char* const* argv, TableArgs* args, std::string* problem) {
  if (argc < 1 || Unquoted(argv[0]).empty()) {
    *problem = "the dataset's path is missing: USING kestrel('/path/to/dataset')";
    return false;
  }
  args->path = Unquoted(argv[0]);
  bool in_names = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = Trimmed(argv[i]);
    const size_t equals = argument.find('=');
    if (equals == std::string_view::npos && in_names) {
      if (!AddNames(Unquoted(argument), &args->names, problem)) return false;
      continue;
    }
    // For names=a, b, mode=shared the names are a and b: the third argument has an equals sign and
    // ends the list, so a bare word after it is refused.
    in_names = false;
    const std::string_view name = Trimmed(argument.substr(0, equals));
    const std::string value =
        equals == std::string_view::npos ? std::string() : Unquoted(argument.substr(equals + 1));
    if (equals != std::string_view::npos && name == "mode" &&
        (value == "read" || value == "shared")) {
      args->shared_update = value == "shared";
    } else if (equals != std::string_view::npos && name == "names") {
      if (!AddNames(value, &args->names, problem)) return false;
      in_names = true;
    } else {
      *problem = "unknown argument \"" + std::string(argument) +
                 "\" (expected mode=read, mode=shared or names=...)";
      return false;
    }
  }
  return true;
}

}  // namespace kdx::sql
