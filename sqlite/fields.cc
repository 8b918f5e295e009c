/*
 * Turns a dataset's descriptor into a flat list of fields and converts values between record bytes
 * and SQLite in both directions. Reading takes two steps: LocateFields walks the record once and
 * notes a span per field, then ResultField turns one span into a result. AppendField writes,
 * adding one field at the record's end. A record carries no field marks, so a field's place
 * follows from those before it, and AppendField must be called in descriptor order.
 */
#include "sqlite/fields.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "common/descriptor_reader.h"

namespace kdx::sql {

namespace {

constexpr uint64_t kMostFields = 16384;
constexpr double kCurrencyScale = 10000.0;

template <typename T>
T Load(const char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);  // the host is little-endian, as the files
  return value;
}

template <typename T>
void Append(T value, std::string* record) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  record->append(bytes, sizeof value);
}

bool IsIntegerType(char type) {
  return type == '%' || type == '&';
}

// The value as a number, with SQLite's numeric affinity: a text that reads wholly as a number
// counts; a blob or any other text does not.
bool NumberOf(sqlite3_value* value, bool* integral, sqlite3_int64* integer, double* real) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
      *integral = true;
      *integer = 0;
      return true;
    case SQLITE_INTEGER:
      *integral = true;
      *integer = sqlite3_value_int64(value);
      return true;
    case SQLITE_FLOAT:
      *integral = false;
      *real = sqlite3_value_double(value);
      return true;
    case SQLITE_TEXT: {
      // sqlite3_value_numeric_type converts the value in place when the text is a number, so the
      // second call takes the integer or float case and goes no deeper.
      const int numeric = sqlite3_value_numeric_type(value);
      if (numeric == SQLITE_INTEGER || numeric == SQLITE_FLOAT)
        return NumberOf(value, integral, integer, real);
      return false;
    }
    default:
      return false;
  }
}

bool Fail(std::string* problem, std::string_view column, const std::string& why) {
  *problem = "column " + std::string(column) + ": " + why;
  return false;
}

}  // namespace

const char* Field::sql_type() const {
  if (is_string()) return "TEXT";
  return IsIntegerType(type) ? "INTEGER" : "REAL";
}

std::optional<std::vector<Field>> ParseFields(std::string_view descriptor) {
  std::vector<Field> fields;
  descriptor::Reader reader(descriptor);
  descriptor::Run run;
  for (;;) {
    const descriptor::Step step = reader.NextRun(&run);
    if (step == descriptor::Step::kEnd) return fields;
    if (step == descriptor::Step::kFormatError) return std::nullopt;
    // The subtraction cannot wrap, since the list never passes the limit. Testing before the
    // insert keeps a huge repeat count from allocating: with 16380 fields held, a run of 5 ends
    // the parse.
    if (run.count > kMostFields - fields.size()) return std::nullopt;
    Field field;
    field.type = run.type;
    field.fixed_width = run.fixed_width;
    field.width = run.width;
    // A keyed "$*n" takes n as its key length, a keyed "$" the mark's count (X20$).
    field.keyed = run.keyed && run.is_string() &&
                  (run.fixed_width ? run.mark_count == 0 && run.width > 0 : run.mark_count != 0);
    field.key_length = field.keyed ? (run.fixed_width ? run.width : run.mark_count) : 0;
    fields.insert(fields.end(), run.count, field);
  }
}

bool LocateFields(const std::vector<Field>& fields, std::string_view record,
                  std::vector<FieldSpan>* spans, std::string* problem) {
  // Every span starts with length 0, which is what a field past the record's end keeps when the
  // loop stops early.
  spans->assign(fields.size(), FieldSpan{});
  size_t at = 0;
  for (size_t i = 0; i < fields.size() && at < record.size(); ++i) {
    const size_t rest = record.size() - at;
    size_t size = descriptor::NumericSize(fields[i].type);
    size_t start = at;
    if (fields[i].is_string()) {
      // If so, one byte is left, since the loop runs only while bytes remain; 3 is more than that,
      // so the check below refuses the record.
      if (rest < 2)
        size = 3;  // cut inside the length word
      else {
        start = at + 2;
        // The length word counts the string's bytes alone: 2C 01 is 300, so the field takes 302.
        // The unsigned casts keep bytes from 0x80 up from turning negative.
        size = 2 + (static_cast<uint8_t>(record[at]) | static_cast<uint8_t>(record[at + 1]) << 8);
      }
    }
    if (size > rest) {
      *problem = "the record ends inside field " + std::to_string(i + 1);
      return false;
    }
    (*spans)[i] = {static_cast<uint32_t>(start), static_cast<uint32_t>(at + size - start)};
    at += size;
  }
  if (at < record.size()) {
    *problem =
        "the record holds " + std::to_string(record.size() - at) + " bytes more than its fields";
    return false;
  }
  return true;
}

void ResultField(sqlite3_context* context, const Field& field, std::string_view record,
                 const FieldSpan& span) {
  const char* bytes = record.data() + span.offset;
  if (field.is_string()) {
    sqlite3_result_text(context, bytes, static_cast<int>(span.length), SQLITE_TRANSIENT);
    return;
  }
  // A number has length 0 only past the record's end, and reads as 0; otherwise LocateFields has
  // made sure that the bytes Load reads are there.
  if (span.length == 0) {
    sqlite3_result_int(context, 0);
    return;
  }
  switch (field.type) {
    case '%':
      sqlite3_result_int(context, Load<int16_t>(bytes));
      break;
    case '&':
      sqlite3_result_int(context, Load<int32_t>(bytes));
      break;
    case '!':
      sqlite3_result_double(context, Load<float>(bytes));
      break;
    case '#':
      sqlite3_result_double(context, Load<double>(bytes));
      break;
    default:  // '@'
      // A stored 123456 reads as 12.3456.
      sqlite3_result_double(context, static_cast<double>(Load<int64_t>(bytes)) / kCurrencyScale);
      break;
  }
}

bool AppendField(const Field& field, std::string_view column, sqlite3_value* value,
                 std::string* record, std::string* problem) {
  // Each check comes before the first append, so a refused value leaves the record as it was.
  if (field.is_string()) {
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    // Taken after sqlite3_value_blob, which may first convert the value to text: the integer 42
    // goes in as the two bytes "42".
    const size_t length = static_cast<size_t>(sqlite3_value_bytes(value));
    if (field.fixed_width && length > field.width) {
      return Fail(problem, column,
                  std::to_string(length) + " bytes, wider than its width of " +
                      std::to_string(field.width));
    }
    if (field.keyed && length > field.key_length) {
      return Fail(problem, column,
                  std::to_string(length) + " bytes, longer than its key keeps (" +
                      std::to_string(field.key_length) + ")");
    }
    if (field.keyed && length > 0 && std::memchr(bytes, 0x01, length) != nullptr) {
      return Fail(problem, column, "a key value cannot hold the byte 0x01");
    }
    // This also keeps the length within its 16-bit word, as at most 65498 can pass. With 65000
    // bytes in the record, a string of 498 still fits.
    if (record->size() + 2 + length > kLongestRecord) {
      return Fail(problem, column, "the record would be longer than 65500 bytes");
    }
    record->push_back(static_cast<char>(length & 0xFF));
    record->push_back(static_cast<char>(length >> 8 & 0xFF));
    if (length > 0) record->append(bytes, length);
    return true;
  }
  bool integral = true;
  sqlite3_int64 integer = 0;
  double real = 0;
  if (!NumberOf(value, &integral, &integer, &real)) {
    return Fail(problem, column,
                std::string("not a number (the field is ") + field.sql_type() + ")");
  }
  if (IsIntegerType(field.type)) {
    if (!integral) {
      // 3.0 passes and 3.5 does not. The bound lies just under 2^63, so the cast below is defined;
      // infinity fails it, and the negated test turns NaN away too.
      if (!(std::trunc(real) == real && std::fabs(real) < 9.2e18)) {
        return Fail(problem, column, "not an integer");
      }
      integer = static_cast<sqlite3_int64>(real);
    }
    // 40000 fits '&' but is refused for '%', whose highest value is 32767; untested, the cast
    // would make it -25536.
    const sqlite3_int64 low = field.type == '%' ? std::numeric_limits<int16_t>::min()
                                                : std::numeric_limits<int32_t>::min();
    const sqlite3_int64 high = field.type == '%' ? std::numeric_limits<int16_t>::max()
                                                 : std::numeric_limits<int32_t>::max();
    if (integer < low || integer > high) {
      return Fail(problem, column,
                  std::to_string(integer) + " does not fit a " + (field.type == '%' ? "16" : "32") +
                      "-bit integer");
    }
    if (field.type == '%')
      Append(static_cast<int16_t>(integer), record);
    else
      Append(static_cast<int32_t>(integer), record);
    return true;
  }
  if (integral) real = static_cast<double>(integer);
  if (field.type == '!')
    Append(static_cast<float>(real), record);
  else if (field.type == '#')
    Append(real, record);
  else {
    // 12.34567 scales to 123456.7 and is stored as 123457, which reads back as 12.3457.
    const double scaled = std::round(real * kCurrencyScale);
    if (!(std::fabs(scaled) < 9.2e18)) return Fail(problem, column, "too large for a currency");
    Append(static_cast<int64_t>(scaled), record);
  }
  return true;
}

}  // namespace kdx::sql
