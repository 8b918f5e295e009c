// One field of a record, found by its field number: the walk that field store and fetch share,
// and the two operations on the field found. The record's layout comes from a text in the field
// descriptor language (the width of "$*n" is skipped: a stored string may be of any length).
#ifndef KDX_ENGINE_RECORD_FIELD_ACCESS_H_
#define KDX_ENGINE_RECORD_FIELD_ACCESS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

struct FieldSpot {
  bool found = false;
  char type = 0;      // the field's type character ('$' for any string)
  size_t offset = 0;  // of a number's bytes, or of a string's length word
  size_t size = 0;    // a number's size, or a string's stored length
};

// Walks `format` over `record` while both last, up to field `number`. A field number of 0 or
// less, or one beyond the text or the record, finds nothing (KST_OK, spot.found false).
// KST_BAD_FORMAT on a format error, kRecordCut when a field walked over is cut by the record's
// end.
Status LocateField(std::string_view format, std::string_view record, int32_t number,
                   FieldSpot* spot);

// Fetches the field into `value`: a number's bytes (`type` must begin with the field's type
// character, else KST_BAD_PARAMETER_VALUE), or into the HSTR variable at `value` a new string
// of the stored bytes (an empty stored string leaves the variable as it was; no memory leaves
// it empty, with KST_OUT_OF_MEMORY).
Status FetchFoundField(std::string_view record, const FieldSpot& spot, std::string_view type,
                       void* value);

// Stores `value` into the field of the record in the variable `record`: a number (type checked
// as for fetch) or the HSTR variable at `value`'s string in place; a string of another length
// builds a new record that replaces the variable's string (KST_OUT_OF_MEMORY: the variable
// keeps its string; a string of more than 65535 bytes: KST_BAD_PARAMETER_VALUE).
Status StoreFoundField(HSTR* record, const FieldSpot& spot, std::string_view type,
                       const void* value);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_FIELD_ACCESS_H_
