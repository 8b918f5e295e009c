// CSV by RFC 4180: values separated by commas, records ended by CRLF; a value holding a comma,
// a double quote, CR or LF is quoted, with its double quotes doubled. The reader also takes LF
// line ends and keeps line breaks inside quoted values as they stand.
#ifndef KDX_TOOLS_KDX_CSV_H_
#define KDX_TOOLS_KDX_CSV_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kdx/input_file.h"

namespace kdx::tool {

// One record, CRLF included.
std::string CsvLine(const std::vector<std::string>& values);

enum class CsvRead { kRecord, kEnd, kInterrupted, kBad };

class CsvReader {
 public:
  explicit CsvReader(InputFile& input) : input_(input) {}

  // The next record's values; empty lines are passed over. kBad sets `problem`; the reader then
  // goes on with the line after the bad record.
  [[nodiscard]] CsvRead Next(std::vector<std::string>* values, std::string* problem);

  // The line on which the record read last began.
  int64_t record_line() const { return record_line_; }

 private:
  InputFile& input_;
  int64_t record_line_ = 0;
};

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_CSV_H_
