#include "tools/kdx/row_formats.h"

#include <nlohmann/json.hpp>

#include "tools/kdx/csv.h"
#include "tools/kdx/numbers.h"

namespace kdx::tool {

const std::map<std::string, Format>& FormatNames() {
  static const std::map<std::string, Format> names = {
      {"csv", Format::kCsv}, {"json", Format::kJson}, {"raw", Format::kRaw}};
  return names;
}

std::vector<std::string> HeaderNames(const FieldList& fields) {
  std::vector<std::string> names = {"key"};
  for (const Field& field : fields.fields()) {
    names.push_back("f");
    names.back() += std::to_string(field.number);
  }
  return names;
}

std::string FormatHeader(Format format, const FieldList& fields) {
  if (format != Format::kCsv) return "";
  return CsvLine(HeaderNames(fields));
}

std::string EscapeBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Doubled so that a backslash in the data cannot be taken for the start of an escape.
    if (byte == '\\') {
      text.append("\\\\");
    } else if (byte >= 0x20 && byte <= 0x7E) {
      text.push_back(c);
    } else {
      // Both indexes need the unsigned byte: 0xE9 gives 14 and 9, written \xe9.
      text.append({'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]});
    }
  }
  return text;
}

bool FormatRow(Format format, const FieldList& fields, const Row& row, std::string_view record,
               std::string* line, std::string* problem) {
  switch (format) {
    case Format::kCsv: {
      std::vector<std::string> values = {row.key};
      values.insert(values.end(), row.values.begin(), row.values.end());
      *line = CsvLine(values);
      return true;
    }
    case Format::kRaw:
      *line = EscapeBytes(row.key) + "\t" + EscapeBytes(record) + "\n";
      return true;
    case Format::kJson:
      break;
  }
  // Numbers are written as their exact text: a JSON library's double would round a large
  // currency amount.
  try {
    std::string text = "{\"key\":" + nlohmann::json(row.key).dump() + ",\"fields\":[";
    // The row must hold a value for each field, as values[i] is not checked.
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string& value = row.values[i];
      if (i > 0) text.push_back(',');
      // Empty and non-finite values are quoted, since JSON has no number for them.
      if (!fields[i].is_string() && !value.empty() && IsFiniteNumberText(value)) {
        text.append(value);
      } else {
        text.append(nlohmann::json(value).dump());
      }
    }
    *line = text + "]}\n";
  } catch (const nlohmann::json::type_error&) {
    *problem = "a value is not UTF-8 text, which JSON needs (dump it as csv or raw)";
    // *line is still as the caller left it: it is assigned only after the last value is converted.
    return false;
  }
  return true;
}

}  // namespace kdx::tool
