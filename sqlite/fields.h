// A dataset's fields as its descriptor declares them, and the way each travels between a record
// and SQLite: numbers inline and little-endian (16- and 32-bit integers as INTEGER, floats and
// the currency, an integer scaled by 10000, as REAL), every string as a 16-bit length and its
// bytes (TEXT).
#ifndef KDX_SQLITE_FIELDS_H_
#define KDX_SQLITE_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/sqlite_api.h"

namespace kdx::sql {

// The longest record the engine stores.
inline constexpr size_t kLongestRecord = 65500;

struct Field {
  char type = '$';           // '%', '&', '!', '#', '@' or '$'
  bool fixed_width = false;  // "$*n": at most `width` bytes
  uint32_t width = 0;
  bool keyed = false;       // a secondary key, reached with the field's number
  uint32_t key_length = 0;  // the longest value the key accepts

  bool is_string() const { return type == '$'; }
  // "TEXT", "INTEGER" or "REAL": the column's declared type.
  const char* sql_type() const;
};

// The fields of a descriptor (none for an empty one); nothing when the text is not in the
// descriptor language.
std::optional<std::vector<Field>> ParseFields(std::string_view descriptor);

// Where each field's bytes lie in a record; a record that ends early leaves its last fields
// empty, as the engine's decode does.
struct FieldSpan {
  uint32_t offset = 0;  // a string's bytes start after its length word
  uint32_t length = 0;  // 0 for a field past the record's end
};

// False, with `problem` set, for a record cut inside a field or longer than its fields.
[[nodiscard]] bool LocateFields(const std::vector<Field>& fields, std::string_view record,
                                std::vector<FieldSpan>* spans, std::string* problem);

// The field's value in the record (as LocateFields found it) as the result; copied, so that it
// outlives the record.
void ResultField(sqlite3_context* context, const Field& field, std::string_view record,
                 const FieldSpan& span);

// Appends the field's record bytes for a value (NULL stores an empty string or 0). False, with
// `problem` naming the column, for a value of the wrong type, a number that does not fit, a
// string wider than its width or longer than its key keeps.
[[nodiscard]] bool AppendField(const Field& field, std::string_view column, sqlite3_value* value,
                               std::string* record, std::string* problem);

}  // namespace kdx::sql

#endif  // KDX_SQLITE_FIELDS_H_
