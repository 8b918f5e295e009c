// Every record of a dataset in the order of one of its keys, as raw bytes.
#ifndef KDX_TOOLS_KDX_RECORD_CURSOR_H_
#define KDX_TOOLS_KDX_RECORD_CURSOR_H_

#include <string>

#include "tools/kdx/dataset.h"
#include "tools/kdx/host_string.h"
#include "tools/kdx/row_formats.h"

namespace kdx::tool {

class RecordCursor {
 public:
  // Before the first key of `key_index` (0: the primary key, else a keyed field's number).
  RecordCursor(Dataset& dataset, int key_index);

  // The next record's primary key and bytes; false after the last. An engine failure throws a
  // ToolError naming its status, and so does a step that does not land past the one before,
  // which only a damaged dataset can make: the walk always ends.
  [[nodiscard]] bool Next(std::string* primary, std::string* record);

 private:
  Dataset& dataset_;
  int16_t key_index_;
  HostString key_in_;
  HostString key_out_;
  HostString primary_out_;
  HostString data_;
  std::string last_;  // the index key reached last, letters folded
};

// Decodes a record by the dataset's fields; a record that does not fit them throws a ToolError
// (kExitBadInput) naming its key.
Row DecodeRow(const Dataset& dataset, const std::string& primary, const std::string& record);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_RECORD_CURSOR_H_
