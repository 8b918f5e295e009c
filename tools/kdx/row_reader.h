// Rows from a CSV or JSON Lines input (row_formats.h gives the shapes).
#ifndef KDX_TOOLS_KDX_ROW_READER_H_
#define KDX_TOOLS_KDX_ROW_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "tools/kdx/fields.h"
#include "tools/kdx/input_file.h"
#include "tools/kdx/row_formats.h"

namespace kdx::tool {

enum class RowRead { kRow, kEnd, kInterrupted, kBad };

class RowReader {
 public:
  virtual ~RowReader() = default;
  // kBad sets `problem`; reading goes on after the bad row. A CSV first line that is not the
  // header (key,f1,...,fN in any case) throws a ToolError (kExitBadInput) naming the line.
  [[nodiscard]] virtual RowRead Next(Row* row, std::string* problem) = 0;
  // The input line on which the row read last began.
  virtual int64_t line() const = 0;
};

// Whether a CSV input begins with its header line (`kdx load --no-header`: every line is data).
enum class CsvHeader { kFirstLine, kNone };

// csv or json; raw is not read.
std::unique_ptr<RowReader> MakeRowReader(Format format, InputFile& input, const FieldList& fields,
                                         CsvHeader header);

// The shape of an input by its name: .json, .jsonl and .ndjson are JSON Lines, all else CSV.
Format FormatOfInput(const std::string& path);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_ROW_READER_H_
