// The field descriptor language: a text of type characters that declares a record's fields in
// order and marks which string fields are secondary keys. The dataset keeps its descriptor as
// the note under the reserved name, as "%d," with the key size before the definition, then the
// descriptor as given.
#ifndef KDX_ENGINE_RECORD_DESCRIPTOR_H_
#define KDX_ENGINE_RECORD_DESCRIPTOR_H_

#include <cstdint>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/record/field_table.h"
#include "engine/record/record_context.h"

KDX_NAMESPACE_BEGIN

struct DescriptorSize {
  uint16_t empty_record_size = 0;
  uint16_t field_count = 0;
  uint16_t key_count = 0;
};

// Sums a descriptor's fields. KST_BAD_FORMAT on a format error or an empty record size of 0 or
// above 65500.
Status MeasureDescriptor(std::string_view text, DescriptorSize* size);

// Builds the field table from the reserved note's value. The stored descriptor is held to the
// definition's limits, so a damaged note can yield no slot outside the key map: KST_BAD_FORMAT
// for a value that is not a key size of 4..255, a comma and such a descriptor;
// KST_OUT_OF_MEMORY. On failure `table` is left unchanged.
Status BuildFieldTable(std::string_view note_value, FieldTable* table);

// Checks and stores a new dataset's descriptor, raises the key size to the widest composite key,
// re-creates the first-key file for it and installs the field table in the context (setting
// `fields_installed`). KST_ALREADY_EXISTS (entries or a descriptor present), KST_BAD_FORMAT,
// KST_ACCESS_DENIED (not writable), KST_DOS_ERROR (first-key file not created), KST_DISK_ERROR
// (a first-key record not written), or the note write's status. Every refusal of the text comes
// before the first change.
Status DefineDescriptor(RecordContext& context, std::string_view text);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_DESCRIPTOR_H_
