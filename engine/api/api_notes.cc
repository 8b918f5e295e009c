// The note calls. The reserved note holds the field descriptor: hosts must neither change nor
// see it. Because a name is normalised after the reserved-name check and read by prefix, a name
// that merely begins with the reserved bytes, or carries blanks around them, would reach that
// note too; such names are refused as well.
#include <algorithm>
#include <string>

#include "engine/api/api.h"
#include "engine/api/host_args.h"
#include "engine/api/shield.h"
#include "engine/dataset/call_frame.h"
#include "engine/files/note_names.h"
#include "engine/files/notes.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr size_t kMaxLength = 255;

Status WriteHostNote(DatasetContext& c, const HSTR* name_variable, const HSTR* value_variable) {
  std::string_view name, value;
  if (Status s = ReadInput(name_variable, &name); !s.ok()) return s;
  if (Status s = ReadInput(value_variable, &value); !s.ok()) return s;
  if (value_variable == nullptr || name.empty() || name.size() > kMaxLength ||
      value.size() > kMaxLength) {
    return Status(KST_BAD_PARAMETER_VALUE);
  }
  const std::string normal = NormalizeNoteName(name);
  if (normal.empty() || NoteNameStartsWith(normal, kReservedNoteName)) {
    return Status(KST_BAD_PARAMETER_VALUE);
  }
  // Other programs reload the header when they see the counters move, even after a refusal. The
  // header is dirty either way, so that moved counters reach the file or the failed call's undo
  // puts them back: ahead of the file's, another program's next change could bring the file's
  // to the same values and this open would take its copies for current (mend).
  ++c.header.map_counter;
  const Status s = WriteNote(c, normal, value);
  ++c.header.update_counter;
  c.header_dirty = true;
  return s;
}

Status ReadHostNote(const DatasetContext& c, const HSTR* name_variable, HSTR* value_variable) {
  std::string_view name;
  if (Status s = ReadInput(name_variable, &name); !s.ok()) return s;
  if (name.size() > kMaxLength) return Status(KST_BAD_PARAMETER_VALUE);
  const std::string normal = NormalizeNoteName(name);
  if (NoteNameStartsWith(normal, kReservedNoteName)) return Status(KST_NOT_FOUND);

  std::string result;
  if (Status s = ReadNote(c, normal, &result); !s.ok()) return s;
  if (result.empty()) return Status(KST_NOT_FOUND);
  if (normal.empty() && NoteNameStartsWith(result, kReservedNoteName) &&
      (result.size() == kReservedNoteName.size() || result[kReservedNoteName.size()] == ',')) {
    result.erase(0, std::min(result.size(), kReservedNoteName.size() + 1));
  }
  if (value_variable == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  if (result.empty()) return Status(KST_NOT_FOUND);
  return AssignString(value_variable, result);
}

}  // namespace

namespace api {

int16_t WriteNote(const HostHandle* handle, const HSTR* name, const HSTR* value) {
  return Shield([&] {
    CallFrame call(handle, kNoteChange);
    if (!call.status().ok()) return call.Finish(call.status());
    return call.Finish(WriteHostNote(call.context(), name, value));
  });
}

int16_t ReadNote(const HostHandle* handle, const HSTR* name, HSTR* value) {
  return Shield([&] {
    CallFrame call(handle, kHeaderRead);
    if (!call.status().ok()) return call.Finish(call.status());
    return call.Finish(ReadHostNote(call.context(), name, value));
  });
}

}  // namespace api

KDX_NAMESPACE_END
