// Record encode and decode: a host structure packed into record bytes and back, both laid out
// by a text in the field descriptor language. Record bytes are the fields in order, numbers as
// the host holds them, every string as a 16-bit little-endian length and its bytes; the host
// structure's layout is in host_structure.h. Fixed-width members are stored without their
// trailing blanks and come back blank padded.
#ifndef KDX_ENGINE_RECORD_RECORD_CODEC_H_
#define KDX_ENGINE_RECORD_RECORD_CODEC_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/record/host_structure.h"

KDX_NAMESPACE_BEGIN

// Packs the structure at `structure` by `format` into `record` (the record bytes alone; empty
// when the format declares no fields). Statuses:
//   kNoStructureBlock   no memory block holds the structure;
//   KST_BAD_FORMAT      a format error, a member outside the structure's block, more than
//                       65500 record bytes, or (16-bit) a string member that is no valid host
//                       string (the 32-bit build reads such a member as no string);
//   KST_OUT_OF_MEMORY.
// On failure `record` is unchanged.
Status EncodeRecord(const void* structure, std::string_view format, std::string* record);

// The same encode into a buffer of the caller's: Measure (pass 1) gives the size, Write
// (pass 2) fills exactly that many bytes.
class RecordEncoder {
 public:
  RecordEncoder(const void* structure, std::string_view format);

  // The statuses of EncodeRecord but KST_OUT_OF_MEMORY.
  [[nodiscard]] Status Measure();
  // The record's size after Measure; 0 when the format declares no fields.
  [[nodiscard]] size_t size() const { return size_; }
  // Writes size() bytes to `out`. REQUIRES: Measure succeeded, and neither the structure nor
  // its strings changed since (a change is caught as KST_BAD_FORMAT, never written past `out`).
  [[nodiscard]] Status Write(char* out);

 private:
  HostCursor host_;
  std::string_view format_;
  size_t size_ = 0;
};

// Unpacks record bytes into the structure at `structure` by `format`. A record that ends before
// the format does fills the leading members and leaves the others untouched. Statuses:
//   kNoStructureBlock   no memory block holds the structure;
//   KST_BAD_FORMAT      a format error (M included), a member outside the structure's block,
//                       or (16-bit) a string member that is no valid host string;
//   kRecordCut          the record ends inside a numeric run or before a fixed-width string,
//                       or a stored string is longer than its fixed width;
//   kNoLengthWord       the record ends before a variable string's length word;
//   kStringPastEnd      a variable string's length runs past the record;
//   kRecordLeftOver     record bytes left after the format ended;
//   KST_OUT_OF_MEMORY   (16-bit) no new host string; the 32-bit build leaves the member none.
// Members before the failing one stay filled; a fixed-width member that failed its length
// check is already blanked. A string member's old host string is released, so REQUIRES:
// `record` does not lie in a host string that a member of the structure references.
Status DecodeRecord(std::string_view record, std::string_view format, void* structure);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_RECORD_CODEC_H_
