/*
 * Moves buffers to and from files in 16-bit transfers and classifies a journal by its header.
 * ReadWhole fails on a short read, whereas ReadPart reports it through `whole`. ReadJournalHeader
 * gathers what the file holds and ConditionOf judges it, which keeps a failed read apart from a
 * damaged header.
 */
#include "engine/files/journal_io.h"

#include <algorithm>

#include "engine/base/library.h"
#include "engine/files/file_access.h"
#include "engine/files/journal.h"

KDX_NAMESPACE_BEGIN

namespace {

// Fits the uint16_t count of one transfer: 100000 bytes go as 61440, then 38560.
constexpr size_t kChunk = 0xF000;

}  // namespace

Status ReadWhole(platform::FileHandle file, uint64_t offset, uint8_t* buffer, size_t count) {
  for (size_t done = 0; done < count;) {
    const auto chunk = static_cast<uint16_t>(std::min(count - done, kChunk));
    if (!ReadFileAt(file, offset + done, buffer + done, chunk).Whole(chunk)) {
      return Status(KST_DISK_ERROR);
    }
    done += chunk;
  }
  return kOk;
}

Status WriteWhole(platform::FileHandle file, uint64_t offset, const uint8_t* bytes, size_t count) {
  for (size_t done = 0; done < count;) {
    const auto chunk = static_cast<uint16_t>(std::min(count - done, kChunk));
    const Status s = Written(WriteFileAt(file, offset + done, bytes + done, chunk), chunk);
    // Chunks already written stay in the file after a failure.
    if (!s.ok()) return s;
    done += chunk;
  }
  return kOk;
}

Status ReadPart(platform::FileHandle file, uint64_t offset, uint8_t* buffer, size_t count,
                bool* whole) {
  // There is no loop here, so `count` must fit in 16 bits.
  const auto want = static_cast<uint16_t>(count);
  const Transferred read = ReadFileAt(file, offset, buffer, want);
  if (read.error != platform::kErrNone) return Status(KST_DISK_ERROR);
  *whole = read.done == want;
  return kOk;
}

Status SyncHandle(platform::FileHandle file) {
  // A file that is not open has nothing to sync and counts as success.
  if (file == platform::kNoFile) return kOk;
  return Env().SyncFile(file) == platform::kErrNone ? kOk : Status(KST_DISK_ERROR);
}

Status MarkEmpty(platform::FileHandle journal, uint32_t sequence, bool durable) {
  uint8_t header[kJournalHeaderSize];
  // Zero records under a valid checksum mean empty; old record bytes may remain after the header.
  EncodeJournalHeader(JournalHeader{.sequence = sequence}, header);
  Status s = WriteWhole(journal, 0, header, sizeof header);
  if (s.ok() && durable) s = SyncHandle(journal);
  return s;
}

Status ReadJournalHeader(platform::FileHandle journal, ReadHeader* header) {
  uint8_t bytes[kJournalHeaderSize];
  const Transferred read = ReadFileAt(journal, 0, bytes, sizeof bytes);
  if (read.error != platform::kErrNone) return Status(KST_DISK_ERROR);
  *header = ReadHeader{};
  header->empty = read.done == 0;
  // A file of 1 to 47 bytes is neither empty nor valid, so ConditionOf calls it damaged.
  if (read.done == sizeof bytes) header->valid = DecodeJournalHeader(bytes);
  return kOk;
}

JournalCondition ConditionOf(const ReadHeader& header) {
  if (header.empty) return JournalCondition::kNone;
  if (!header.valid) return JournalCondition::kDamaged;
  return header.valid->records == 0 ? JournalCondition::kNone : JournalCondition::kHot;
}

KDX_NAMESPACE_END
