// The address record of the workloads: the nine string fields of the demo's descriptor, and
// their raw form (each field a 16-bit little-endian length and its bytes). The key-value peers
// store the raw form as their value, so every engine carries the same bytes.
#ifndef KDX_BENCH_RECORD_H_
#define KDX_BENCH_RECORD_H_

#include <array>
#include <string>
#include <string_view>

namespace kdx::bench {

enum Field : int {
  kNameKey,  // last name, the byte 2, first name: sorts by last name, then first name
  kLastName,
  kFirstName,
  kAddress,
  kCity,
  kState,
  kZip,
  kPhone,
  kNotes,
  kFieldCount
};

inline constexpr const char* kDescriptor = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";

// The keyed fields, in the order every adapter creates its secondary indexes, with the name
// each peer gives its index (a column, a file, a named database).
struct KeyedField {
  Field field;
  const char* name;
};
inline constexpr std::array<KeyedField, 5> kKeyedFields = {
    {{kNameKey, "name"}, {kCity, "city"}, {kState, "state"}, {kZip, "zip"}, {kPhone, "phone"}}};

// The position of a keyed field in kKeyedFields.
constexpr size_t KeyedIndex(Field field) {
  size_t i = 0;
  while (kKeyedFields[i].field != field) ++i;
  return i;
}

using Fields = std::array<std::string_view, kFieldCount>;

struct Record {
  std::string key;
  std::array<std::string, kFieldCount> fields;

  Fields View() const;
};

void EncodeRaw(const Record& record, std::string* out);

// False when the bytes end inside a field. Bytes after the last field are ignored: a host string
// that is reused for raw reads can be longer than the record it holds.
bool ParseRaw(std::string_view raw, Fields* out);

}  // namespace kdx::bench

#endif  // KDX_BENCH_RECORD_H_
