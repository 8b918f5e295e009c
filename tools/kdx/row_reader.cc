#include "tools/kdx/row_reader.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "tools/kdx/csv.h"
#include "tools/kdx/tool_error.h"
#include "tools/kdx/wording.h"

namespace kdx::tool {

namespace {

std::string ColumnCount(size_t columns, const FieldList& fields) {
  return Counted(columns, "column") + ", not " + std::to_string(fields.size() + 1) +
         " (the key and " + Counted(fields.size(), "field") + ")";
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

class CsvRowReader : public RowReader {
 public:
  CsvRowReader(InputFile& input, const FieldList& fields, CsvHeader header)
      : input_(input), csv_(input), fields_(fields), header_read_(header == CsvHeader::kNone) {}

  RowRead Next(Row* row, std::string* problem) override {
    std::vector<std::string> values;
    CsvRead read = csv_.Next(&values, problem);
    if (read != CsvRead::kInterrupted && read != CsvRead::kEnd && !header_read_) {
      header_read_ = true;
      CheckHeader(read, values);
      read = csv_.Next(&values, problem);
    }
    switch (read) {
      case CsvRead::kEnd:
        return RowRead::kEnd;
      case CsvRead::kInterrupted:
        return RowRead::kInterrupted;
      case CsvRead::kBad:
        return RowRead::kBad;
      case CsvRead::kRecord:
        break;
    }
    if (values.size() != fields_.size() + 1) {
      *problem = ColumnCount(values.size(), fields_);
      return RowRead::kBad;
    }
    row->key = std::move(values[0]);
    row->values.assign(std::make_move_iterator(values.begin() + 1),
                       std::make_move_iterator(values.end()));
    return RowRead::kRow;
  }

  int64_t line() const override { return csv_.record_line(); }

 private:
  // The header is read, never counted: a first line that is not it would be a record lost.
  void CheckHeader(CsvRead read, const std::vector<std::string>& values) const {
    const std::vector<std::string> names = HeaderNames(fields_);
    bool same = read == CsvRead::kRecord && values.size() == names.size();
    for (size_t i = 0; same && i < names.size(); ++i) same = SameName(values[i], names[i]);
    if (same) return;
    std::string why = "the first line is not the header \"" + names.front() + "," + names[1] +
                      (names.size() > 2 ? ",...," + names.back() : "") + "\"";
    if (read == CsvRead::kRecord && values.size() != names.size()) {
      why += " (it has " + ColumnCount(values.size(), fields_) + ")";
    }
    throw ToolError(kExitBadInput, input_.path() + ":" + std::to_string(line()) + ": " + why +
                                       "; --no-header reads every line as data");
  }

  InputFile& input_;
  CsvReader csv_;
  const FieldList& fields_;
  bool header_read_;
};

// Reads one line's object as events, so that a number keeps the text it was written with.
class RowEvents : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The false pair marks a value that is neither string nor number: Scalar refuses it inside
  // "fields" and passes over it as another member.
  bool null() override { return Scalar(false, "null", false); }
  bool boolean(bool) override { return Scalar(false, "", false); }
  bool number_integer(number_integer_t value) override {
    return Scalar(false, std::to_string(value), true);
  }
  bool number_unsigned(number_unsigned_t value) override {
    return Scalar(false, std::to_string(value), true);
  }
  // The parser's text is kept instead of its double, so 12.50 stays "12.50". An integer too large
  // for 64 bits also arrives here, with its digits intact.
  bool number_float(number_float_t, const string_t& text) override {
    return Scalar(false, text, true);
  }
  bool string(string_t& text) override { return Scalar(true, text, false); }
  bool binary(binary_t&) override { return Fail("binary data"); }
  bool start_object(std::size_t) override {
    if (depth_++ != 0) return Fail("a nested object");
    return true;
  }
  bool key(string_t& name) override {
    member_ = name;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return Fail("not an object with a \"key\" string and a \"fields\" array");
    // Arrays under other members are refused too, and so is a second "fields", whose values would
    // otherwise be appended to the first's.
    if (depth_++ != 1 || member_ != "fields" || has_fields) return Fail("a nested array");
    has_fields = true;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return Fail("not a JSON value");
  }

  bool has_key = false;
  bool has_fields = false;
  std::string key_text;
  std::vector<std::string> values;
  std::vector<bool> numeric;  // per value: it was a JSON number
  std::string problem;

 private:
  bool Scalar(bool is_string, std::string text, bool number) {
    // A "key" that is not a string falls through and leaves has_key false, which makes the row
    // bad. If "key" is repeated, the last string wins.
    if (depth_ == 1 && member_ == "key" && is_string) {
      has_key = true;
      key_text = std::move(text);
      return true;
    }
    if (depth_ == 2 && (is_string || number)) {
      values.push_back(std::move(text));
      numeric.push_back(number);
      return true;
    }
    if (depth_ == 2) return Fail("a field that is neither a string nor a number");
    return true;  // other members are passed over
  }
  bool Fail(const std::string& why) {
    // The first reason is kept; returning false makes the parser stop.
    if (problem.empty()) problem = why;
    return false;
  }

  // 0 outside the object, 1 among its members, 2 inside "fields": in {"key":"a","fields":["x",12]}
  // "a" arrives at depth 1, "x" and 12 at depth 2.
  int depth_ = 0;
  std::string member_;
};

class JsonRowReader : public RowReader {
 public:
  JsonRowReader(InputFile& input, const FieldList& fields) : input_(input), fields_(fields) {}

  RowRead Next(Row* row, std::string* problem) override {
    std::string text;
    do {
      const LineRead read = input_.ReadLine(&text);
      if (read == LineRead::kEnd) return RowRead::kEnd;
      if (read == LineRead::kInterrupted) return RowRead::kInterrupted;
    } while (text.find_first_not_of(" \t\r") == std::string::npos);
    line_ = input_.line_number();
    RowEvents events;
    const bool parsed = nlohmann::json::sax_parse(text, &events);
    if (!parsed || !events.has_key || !events.has_fields) {
      *problem = !events.problem.empty()
                     ? events.problem
                     : "not an object with a \"key\" string and a \"fields\" array";
      return RowRead::kBad;
    }
    if (events.values.size() != fields_.size()) {
      *problem = Counted(events.values.size(), "field") + ", not " + std::to_string(fields_.size());
      return RowRead::kBad;
    }
    row->key = std::move(events.key_text);
    row->values.clear();
    for (size_t i = 0; i < events.values.size(); ++i) {
      if (events.numeric[i] && fields_[i].is_string()) {
        *problem = "field " + std::to_string(i + 1) + " must be a string";
        return RowRead::kBad;
      }
      row->values.push_back(std::move(events.values[i]));
    }
    return RowRead::kRow;
  }

  int64_t line() const override { return line_; }

 private:
  InputFile& input_;
  const FieldList& fields_;
  int64_t line_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> MakeRowReader(Format format, InputFile& input, const FieldList& fields,
                                         CsvHeader header) {
  if (format == Format::kJson) return std::make_unique<JsonRowReader>(input, fields);
  return std::make_unique<CsvRowReader>(input, fields, header);
}

Format FormatOfInput(const std::string& path) {
  for (const char* suffix : {".json", ".jsonl", ".ndjson"}) {
    const std::string_view s(suffix);
    // The size test comes first because the subtraction would wrap for a shorter path. Case
    // counts: "rows.JSON" is read as CSV.
    if (path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) {
      return Format::kJson;
    }
  }
  return Format::kCsv;
}

}  // namespace kdx::tool
