// Defining a new dataset's descriptor:
//  1. Refuse a dataset that holds entries or already has its descriptor note.
//  2. Refuse a missing, empty or over-long text, a format error, a key mark before a number, a
//     keyed string run that cannot be a key, and anything past the limits (widest composite key,
//     highest keyed field, key and field counts, empty record size).
//  3. Raise the key size to the widest composite key and re-create the first-key file for it.
//  4. Store the descriptor note as "%d," with the old key size, then the text as given.
//  5. Build and install the field table from that note.
// Every check comes before the first change, so a refused definition leaves the dataset as it was.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/files/file_access.h"
#include "engine/files/notes.h"
#include "engine/record/descriptor.h"
#include "engine/record/descriptor_scan.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr uint16_t kNoFirstKeyFileFlag = 0x0001;  // 32-bit creation flags
constexpr size_t kZeroChunk = 0xFF00;

Status CheckUndefined(const RecordContext& context) {
  if (context.header.entry_count != 0) return Status(KST_ALREADY_EXISTS);
  std::string value;
  const Status s = ReadNote(context, kReservedNoteName, &value);
  if (s.ok()) return Status(KST_ALREADY_EXISTS);
  return s.code() == KST_NOT_FOUND ? kOk : s;
}

Status CheckText(std::string_view text, uint16_t key_size, uint16_t* widest_composite) {
  if (text.empty() || text.size() > kMaxDescriptorText) return Status(KST_BAD_FORMAT);
  DescriptorSize size;
  Status s = MeasureDescriptor(text, &size);
  if (!s.ok()) return s;
  DescriptorScan scan;
  s = ScanDescriptor(text, &scan);
  if (!s.ok()) return s;
  if (scan.numeric_key_mark) return Status(KST_BAD_FORMAT);
  s = CheckKeyLimits(scan, key_size);
  if (!s.ok()) return s;
  *widest_composite = static_cast<uint16_t>(WidestCompositeKey(scan, key_size));
  return kOk;
}

bool KeepsFirstKeyFile(const RecordContext& context) {
  if constexpr (kBuild16) return true;
  return (context.header.header_flags & kNoFirstKeyFileFlag) == 0;
}

// One zero record of the key size per initial group. Every build checks the writes: an
// unwritten record would otherwise be reported as a success.
Status RecreateFirstKeyFile(RecordContext& context) {
  if (context.first_key_file != kNoFile) {
    (void)CloseFile(context.first_key_file);
    context.first_key_file = kNoFile;
  }
  if (context.first_key_name.empty() ||
      CreateNew(context.first_key_name, &context.first_key_file) != platform::kErrNone) {
    context.first_key_file = kNoFile;
    return Status(KST_DOS_ERROR);
  }
  uint64_t left = uint64_t{context.header.key_size} * context.header.initial_groups;
  const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(left, kZeroChunk)), 0);
  while (left > 0) {
    const auto bytes = static_cast<uint16_t>(std::min<uint64_t>(left, zeros.size()));
    if (const Status s = Written(WriteFile(context.first_key_file, zeros.data(), bytes), bytes);
        !s.ok()) {
      return s;
    }
    left -= bytes;
  }
  return kOk;
}

}  // namespace

Status DefineDescriptor(RecordContext& context, std::string_view text) {
  Status s = CheckUndefined(context);
  if (!s.ok()) return s;
  const uint16_t key_size = context.header.key_size;
  uint16_t widest_composite = 0;
  s = CheckText(text, key_size, &widest_composite);
  if (!s.ok()) return s;
  // The note write would refuse it anyway, but only after the first-key file was replaced.
  if (!context.writable) return Status(KST_ACCESS_DENIED);

  context.header.key_size = widest_composite;
  context.header_dirty = true;
  if (KeepsFirstKeyFile(context)) {
    s = RecreateFirstKeyFile(context);
    if (!s.ok()) return s;
  }

  const std::string value = std::to_string(key_size) + "," + std::string(text);
  s = WriteNote(context, kReservedNoteName, value);
  if (!s.ok()) return s;
  s = BuildFieldTable(value, &context.fields);
  if (s.ok()) context.fields_installed = true;
  return s;
}

KDX_NAMESPACE_END
