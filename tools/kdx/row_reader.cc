#include "tools/kdx/row_reader.h"

#include <nlohmann/json.hpp>

#include "tools/kdx/csv.h"
#include "tools/kdx/tool_error.h"

namespace kdx::tool {

namespace {

std::string ColumnCount(size_t columns, const FieldList& fields) {
  return std::to_string(columns) + " columns, not " + std::to_string(fields.size() + 1) +
         " (the key and " + std::to_string(fields.size()) + " fields)";
}

class CsvRowReader : public RowReader {
 public:
  CsvRowReader(InputFile& input, const FieldList& fields)
      : input_(input), csv_(input), fields_(fields) {}

  RowRead Next(Row* row, std::string* problem) override {
    std::vector<std::string> values;
    CsvRead read = csv_.Next(&values, problem);
    if (read == CsvRead::kRecord && !header_read_) {
      header_read_ = true;
      if (values.size() != fields_.size() + 1) {
        throw ToolError(kExitBadInput, input_.path() + ":" + std::to_string(line()) +
                                           ": the header line has " +
                                           ColumnCount(values.size(), fields_));
      }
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
  InputFile& input_;
  CsvReader csv_;
  const FieldList& fields_;
  bool header_read_ = false;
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
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded()) {
      *problem = "not a JSON value";
      return RowRead::kBad;
    }
    if (!object.is_object() || !object.contains("key") || !object["key"].is_string() ||
        !object.contains("fields") || !object["fields"].is_array()) {
      *problem = "not an object with a \"key\" string and a \"fields\" array";
      return RowRead::kBad;
    }
    const nlohmann::json& values = object["fields"];
    if (values.size() != fields_.size()) {
      *problem = std::to_string(values.size()) + " fields, not " + std::to_string(fields_.size());
      return RowRead::kBad;
    }
    row->key = object["key"].get<std::string>();
    row->values.clear();
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i].is_string()) {
        row->values.push_back(values[i].get<std::string>());
      } else if (values[i].is_number() && !fields_[i].is_string()) {
        row->values.push_back(values[i].dump());
      } else {
        *problem = "field " + std::to_string(i + 1) +
                   (fields_[i].is_string() ? " must be a string" : " must be a number or a string");
        return RowRead::kBad;
      }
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

std::unique_ptr<RowReader> MakeRowReader(Format format, InputFile& input, const FieldList& fields) {
  if (format == Format::kJson) return std::make_unique<JsonRowReader>(input, fields);
  return std::make_unique<CsvRowReader>(input, fields);
}

Format FormatOfInput(const std::string& path) {
  for (const char* suffix : {".json", ".jsonl", ".ndjson"}) {
    const std::string_view s(suffix);
    if (path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) {
      return Format::kJson;
    }
  }
  return Format::kCsv;
}

}  // namespace kdx::tool
