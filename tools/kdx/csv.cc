/*
 * Writes values as one CSV line and reads records back through a four-state machine that goes
 * character by character. The state and the value being built live across input lines, so a quoted
 * value may span several of them. A record ends at the first line end that does not fall inside
 * quotes. Malformed quoting is reported as a bad record, not repaired.
 */
#include "tools/kdx/csv.h"

namespace kdx::tool {

namespace {

// Quotes only where needed: a"b becomes "a""b", while plain and empty values are written as they
// are.
void AppendValue(std::string* out, std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    out->append(value);
    return;
  }
  out->push_back('"');
  for (const char c : value) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

// kQuoteInQuoted means a double quote was just seen inside a quoted value. The next character
// tells whether it was half of a doubled quote or the closing one.
enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted };

}  // namespace

std::string CsvLine(const std::vector<std::string>& values) {
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line.push_back(',');
    AppendValue(&line, values[i]);
  }
  line.append("\r\n");
  return line;
}

CsvRead CsvReader::Next(std::vector<std::string>* values, std::string* problem) {
  std::string line;
  LineRead read;
  // Blank lines are passed over only between records; inside a quoted value they are part of the
  // text and are read further down.
  do {
    read = input_.ReadLine(&line);
    if (read != LineRead::kLine) {
      return read == LineRead::kEnd ? CsvRead::kEnd : CsvRead::kInterrupted;
    }
  } while (line.empty() || line == "\r");
  // Taken before any continuation line is read, so a record over several lines is reported by its
  // first.
  record_line_ = input_.line_number();

  values->clear();
  std::string value;
  State state = State::kFieldStart;
  for (;;) {
    // A CR before the LF ends the line, unless the line break lies inside a quoted value.
    const bool crlf = !line.empty() && line.back() == '\r';
    const std::string_view text(line.data(), line.size() - (crlf ? 1 : 0));
    for (const char c : text) {
      switch (state) {
        case State::kFieldStart:
          if (c == '"') {
            state = State::kQuoted;
          } else if (c == ',') {
            values->push_back(std::move(value));
            // A moved-from string has no guaranteed content, so it is cleared before the next
            // value is built.
            value.clear();
          } else {
            value.push_back(c);
            state = State::kUnquoted;
          }
          break;
        case State::kUnquoted:
          if (c == ',') {
            values->push_back(std::move(value));
            value.clear();
            state = State::kFieldStart;
          } else if (c == '"') {
            *problem = "a double quote inside a value that does not begin with one";
            return CsvRead::kBad;
          } else {
            value.push_back(c);
          }
          break;
        case State::kQuoted:
          if (c == '"') {
            state = State::kQuoteInQuoted;
          } else {
            value.push_back(c);
          }
          break;
        case State::kQuoteInQuoted:
          if (c == '"') {
            value.push_back('"');
            state = State::kQuoted;
          } else if (c == ',') {
            values->push_back(std::move(value));
            value.clear();
            state = State::kFieldStart;
          } else {
            *problem = "text after the closing double quote of a value";
            return CsvRead::kBad;
          }
          break;
      }
    }
    // A line end after a closing quote ends the record as well; only an open quoted value calls
    // for another line.
    if (state != State::kQuoted) break;
    // ReadLine leaves out the line break, so it is put back in the form it had. The lines "a and
    // b",c thus give two values: a, a line feed and b as the first, c as the second.
    value.append(crlf ? "\r\n" : "\n");
    read = input_.ReadLine(&line);
    if (read == LineRead::kInterrupted) return CsvRead::kInterrupted;
    if (read == LineRead::kEnd) {
      *problem = "a quoted value is not closed before the end of the input";
      return CsvRead::kBad;
    }
  }
  // The last value has no comma to end it. After a trailing comma it is empty, so a, gives two
  // values.
  values->push_back(std::move(value));
  return CsvRead::kRecord;
}

}  // namespace kdx::tool
