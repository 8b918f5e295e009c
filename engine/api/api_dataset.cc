// The calls that open, close, flush and describe a dataset.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "engine/api/api.h"
#include "engine/api/host_args.h"
#include "engine/api/shield.h"
#include "engine/base/library.h"
#include "engine/dataset/attach.h"
#include "engine/dataset/call_frame.h"
#include "engine/dataset/call_journal.h"
#include "engine/dataset/close.h"
#include "engine/dataset/datasets.h"
#include "engine/dataset/open.h"
#include "engine/files/journal.h"
#include "engine/files/notes.h"
#include "engine/record/descriptor.h"
#include "engine/storage/group_layer.h"
#include "kdx/kdxeng16.h"
#include "kdx/kdxeng32.h"

// Opening runs from argument checks through OpenContext, Attach and InstallFields to registration
// for the current owner, and the host receives its handle only after all of them succeed. Close
// and flush find the context through DatasetRef and look at cancel_cell first, because a running
// move may still be using it. The describing call works inside a CallFrame and leaves through
// Finish on each path. The functions in namespace api only pass their arguments on, wrapped in
// Shield.
KDX_NAMESPACE_BEGIN

namespace {

using InfoRecord = std::conditional_t<kBuild16, KdxInfoRecord16, KdxInfoRecord32>;

// The field table from the reserved note. A stored descriptor that does not parse means a
// damaged file.
Status InstallFields(DatasetContext& c) {
  std::string note;
  // A note that cannot be read counts as file damage, whatever status ReadNote gave.
  if (!ReadNote(c, kReservedNoteName, &note).ok()) return Status(KST_BAD_FILE);
  Status s = BuildFieldTable(note, &c.fields);
  // Only a format error is translated; other failures of BuildFieldTable reach the caller
  // unchanged.
  if (s.code() == KST_BAD_FORMAT) return Status(KST_BAD_FILE);
  c.fields_installed = s.ok();
  return s;
}

// Undoes an open that failed after OpenContext succeeded. The context is closed before its handle
// is freed, and the close result is dropped so that the caller reports the error that came first.
void Discard(DatasetContext& c, HostHandle handle) {
  (void)CloseContext(c);
  FreeDataset(handle);
}

Status OpenDataset(const HSTR* name, const int16_t* key_cache, const int16_t* open_mode,
                   HostHandle* handle) {
  std::optional<std::string_view> text;
  if (Status s = ReadInput(name, &text); !s.ok()) return s;
  // A missing name or one of 256 bytes is refused here; 255 bytes still pass.
  if (!text || text->size() > 255) return Status(KST_DOS_ERROR);
  uint16_t setting = 0;
  // The order matters: key_cache is tested for null before KeyCacheSetting receives its value.
  if (open_mode == nullptr || *open_mode < 0 || *open_mode > 3 || key_cache == nullptr ||
      !KeyCacheSetting(*key_cache, &setting) || handle == nullptr) {
    return Status(KST_BAD_PARAMETER_VALUE);
  }
  HostHandle opened = 0;
  DatasetContext* c = nullptr;
  Status s = OpenContext({*text, *open_mode, true, setting}, &opened, &c);
  if (!s.ok()) return s;
  // Attach reports only success or failure; the reason is left in last_group_error.
  if (!Attach(c)) {
    s = Status(c->last_group_error);
  } else {
    s = InstallFields(*c);
  }
  // Registration is the last step that can fail, so Discard never has a registry entry to remove.
  if (s.ok() && !Library().registry.Register(CurrentOwner(), opened)) s = Status(KST_NO_ROOM);
  if (!s.ok()) {
    Discard(*c, opened);
    return s;
  }
  *handle = opened;
  (void)EndOfCallWrite(*c, false);
  (void)Attach(c);
  return kOk;
}

Status CloseDataset(const HostHandle* handle) {
  DatasetRef dataset(handle);
  if (!dataset) return Status(KST_BAD_DATASET_NUMBER);
  DatasetContext& c = *dataset.get();
  if (c.cancel_cell != kNoMove) {
    // A move is running: it stops at its next check and closes the dataset itself.
    c.cancel_cell = kCloseAsked;
    // The host gets kOk while the dataset is still open. The move looks at the cell after its 1st,
    // 26th, 51st step and so on, then ends with KST_INTERUPTED.
    return kOk;
  }
  return CloseDatasetHandle(c, dataset.handle());
}

Status FlushDataset(const HostHandle* handle) {
  DatasetRef dataset(handle);
  if (!dataset) return Status(KST_BAD_DATASET_NUMBER);
  DatasetContext& c = *dataset.get();
  if (c.cancel_cell != kNoMove) return Status(KST_BUSY);  // nothing is written during a move
  if (!c.writable) return Status(KST_ACCESS_DENIED);
  // Every shared call has written and committed its changes already; the flush makes them
  // durable where the Sync setting asks for it.
  if (c.shared) return SyncAtFlush() ? SyncDatasetFiles(c) : kOk;
  if (!Attach(&c)) return Status(KST_BAD_DATASET_NUMBER);
  // A dataset that is not shared may still hold unwritten groups. They go out first, then the
  // end-of-call write, then the journal commit; a failed step skips the rest, so the journal is
  // never committed over an incomplete write.
  Status s = WriteParkedGroups(c);
  if (s.ok()) s = EndOfCallWrite(c, true);
  if (s.ok()) s = CommitJournal(c, SyncAtFlush());
  return s;
}

// The record must lie inside one block of the host's memory.
bool RecordFits(void* record) {
  const void* base = nullptr;
  size_t size = 0;
  if (record == nullptr || !HostBlockQuery(record, &base, &size)) return false;
  const auto offset =
      static_cast<size_t>(static_cast<const char*>(record) - static_cast<const char*>(base));
  // The record may start inside a block, so its offset counts too: at offset 8, the block needs at
  // least 8 bytes more than the record.
  return offset + sizeof(InfoRecord) <= size;
}

// The number the reserved note begins with, read as the creating program's atoi read it
// (white space, an optional sign, digits) but saturating: a damaged note cannot overflow it.
int32_t NoteNumber(std::string_view note) {
  // One above INT32_MAX, so that the text -2147483648 keeps its exact value.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  size_t i = 0;
  while (i < note.size() && std::isspace(static_cast<unsigned char>(note[i]))) ++i;
  bool negative = false;
  if (i < note.size() && (note[i] == '+' || note[i] == '-')) negative = note[i++] == '-';
  int64_t value = 0;
  for (; i < note.size() && note[i] >= '0' && note[i] <= '9'; ++i) {
    // Capping at each digit keeps value at 2147483648 or less, so the next multiplication by ten
    // fits easily in 64 bits.
    value = std::min(kLimit, value * 10 + (note[i] - '0'));
  }
  // Without a minus sign the cap itself is out of range and becomes 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

Status DescribeDataset(const HostHandle* handle, void* record) {
  CallFrame call(handle, kHeaderRead);
  if (!call.status().ok()) return call.Finish(call.status());
  if (!RecordFits(record)) return call.Finish(Status(KST_BAD_PARAMETER_VALUE));
  const DatasetContext& c = call.context();
  const Header& h = c.header;
  InfoRecord info;
  // Starting from the host's own bytes keeps what is not set below, and gives AssignString the
  // host's current descriptor string to work on.
  std::memcpy(&info, record, sizeof info);
  info.records = static_cast<int32_t>(h.record_count);
  info.groupsInUse = static_cast<int16_t>(h.groups_in_use);
  info.spareGroups = static_cast<int16_t>(h.spare_groups);
  info.groupSize = h.group_size;
  info.initialGroups = static_cast<int16_t>(h.initial_groups);
  info.headerFlags = static_cast<int16_t>(h.header_flags);
  info.freeNoteBytes = static_cast<int16_t>(h.note_end - h.note_used);
  std::string note;
  Status s;
  if (ReadNote(c, kReservedNoteName, &note).ok() && !note.empty()) {
    // A note beginning "11," gives a key length of 8. The subtraction is done in 64 bits because
    // NoteNumber can return INT32_MIN.
    info.keyLength = static_cast<int16_t>(int64_t{NoteNumber(note)} - 3);
    const size_t comma = note.find(',');
    // Without text after the comma, the host's descriptor stays as it was.
    if (comma != std::string::npos && comma + 1 < note.size()) {
      HSTR descriptor = info.descriptor;
      s = AssignString(&descriptor, std::string_view(note).substr(comma + 1));
      info.descriptor = descriptor;
    }
  }
  // The record is copied back even when assigning the descriptor failed; the numbers are still
  // delivered and the status tells of the failure.
  std::memcpy(record, &info, sizeof info);
  return call.Finish(s);
}

}  // namespace

namespace api {

int16_t Open(const HSTR* name, const int16_t* key_cache, const int16_t* open_mode,
             HostHandle* handle) {
  return Shield([&] { return OpenDataset(name, key_cache, open_mode, handle); });
}

int16_t Close(const HostHandle* handle) {
  return Shield([&] { return CloseDataset(handle); });
}

int16_t Flush(const HostHandle* handle) {
  return Shield([&] { return FlushDataset(handle); });
}

int16_t Info(const HostHandle* handle, void* info_record) {
  return Shield([&] { return DescribeDataset(handle, info_record); });
}

}  // namespace api

KDX_NAMESPACE_END
