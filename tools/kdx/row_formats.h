// The shapes `kdx dump` writes and `kdx load` reads. A row is a record's primary key and one
// value per field of the descriptor.
//  - csv: a header line "key,f1,...,fN", then one CSV record per row (csv.h).
//  - json: JSON Lines, one object per row: {"key":"...","fields":["...",12,...]}, numbers of
//    numeric fields as JSON numbers (nan and inf as the strings "nan", "inf", "-inf").
//  - raw: the key and the record bytes, escaped, separated by a tab: bytes 0x20 to 0x7E stand
//    as they are, a backslash is "\\", every other byte "\xNN". Written only.
#ifndef KDX_TOOLS_KDX_ROW_FORMATS_H_
#define KDX_TOOLS_KDX_ROW_FORMATS_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kdx/fields.h"

namespace kdx::tool {

enum class Format { kCsv, kJson, kRaw };

// For CLI11's option transformer.
const std::map<std::string, Format>& FormatNames();

struct Row {
  std::string key;
  std::vector<std::string> values;
};

// The CSV header's names: key, f1 ... fN.
std::vector<std::string> HeaderNames(const FieldList& fields);

// What precedes the rows: the CSV header line; nothing for the other shapes.
std::string FormatHeader(Format format, const FieldList& fields);

// One row in the shape, line end included. `record` is the raw record bytes (used by raw).
// False with `problem` set when the row cannot be written in the shape (JSON needs UTF-8).
[[nodiscard]] bool FormatRow(Format format, const FieldList& fields, const Row& row,
                             std::string_view record, std::string* line, std::string* problem);

std::string EscapeBytes(std::string_view bytes);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_ROW_FORMATS_H_
