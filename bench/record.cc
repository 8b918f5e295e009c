/*
 * Writes records as length-prefixed fields and reads them back as views into the caller's buffer,
 * without copying the bytes.
 */
#include "bench/record.h"

#include <cstdint>

namespace kdx::bench {

// The views point into this record and last until its fields change.
Fields Record::View() const {
  Fields view;
  for (int i = 0; i < kFieldCount; ++i) view[i] = fields[i];
  return view;
}

void EncodeRaw(const Record& record, std::string* out) {
  out->clear();
  for (const std::string& field : record.fields) {
    // Low byte first: a length of 300 is stored as 2C 01 in hex.
    out->push_back(static_cast<char>(field.size() & 0xFF));
    out->push_back(static_cast<char>(field.size() >> 8));
    out->append(field);
  }
}

bool ParseRaw(std::string_view raw, Fields* out) {
  size_t at = 0;
  for (std::string_view& field : *out) {
    // at never passes the end of raw, so the subtraction cannot wrap.
    if (raw.size() - at < 2) return false;
    const size_t length = static_cast<uint8_t>(raw[at]) | static_cast<uint8_t>(raw[at + 1]) << 8;
    at += 2;
    if (raw.size() - at < length) return false;
    field = raw.substr(at, length);
    at += length;
  }
  return true;
}

}  // namespace kdx::bench
