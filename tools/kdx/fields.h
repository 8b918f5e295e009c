// A dataset's fields as its descriptor declares them, and the record bytes they make: numbers
// inline (little-endian), every string as a 16-bit length and its bytes. Values travel as text:
// a string's bytes, or a number in the form numbers.h writes.
#ifndef KDX_TOOLS_KDX_FIELDS_H_
#define KDX_TOOLS_KDX_FIELDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kdx::tool {

struct Field {
  int number = 0;            // 1 for the first field
  char type = '$';           // '%', '!', '&', '#', '@' or '$'
  bool fixed_width = false;  // "$*n": a value holds at most `width` bytes
  uint32_t width = 0;
  bool keyed = false;       // a secondary key: `kdx dump --key number`
  uint32_t key_length = 0;  // bytes of the value the key keeps

  bool is_string() const { return type == '$'; }
  // "$*30", "X$20", "%", ...: the field as the descriptor writes it.
  std::string Spelling() const;
};

class FieldList {
 public:
  // The fields of a descriptor; none when the text is not in the descriptor language or
  // declares more fields than a dataset can hold.
  static std::optional<FieldList> Parse(std::string_view descriptor);

  const std::vector<Field>& fields() const { return fields_; }
  size_t size() const { return fields_.size(); }
  const Field& operator[](size_t i) const { return fields_[i]; }

  // The record's values, one per field. A record that ends early leaves its last fields empty
  // (as the engine's decode leaves them untouched). False, with `problem` set, for a record cut
  // inside a field or longer than its fields.
  [[nodiscard]] bool Decode(std::string_view record, std::vector<std::string>* values,
                            std::string* problem) const;

  // The record bytes of one value per field. False, with `problem` naming the field, for a
  // number that does not parse or fit, a value longer than its fixed width, or a record over
  // 65499 bytes (the longest a read gives back).
  [[nodiscard]] bool Encode(const std::vector<std::string>& values, std::string* record,
                            std::string* problem) const;

 private:
  std::vector<Field> fields_;
};

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_FIELDS_H_
