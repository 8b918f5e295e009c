// Internal to the journal's files: the transfers the journal's writer and its rollback share.
#ifndef KDX_ENGINE_FILES_JOURNAL_IO_H_
#define KDX_ENGINE_FILES_JOURNAL_IO_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/files/journal.h"
#include "engine/files/journal_format.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

// `count` bytes at `offset`, in transfers of at most 0xF000 bytes. KST_DISK_ERROR when the file
// ends first or a read fails.
[[nodiscard]] Status ReadWhole(platform::FileHandle file, uint64_t offset, uint8_t* buffer,
                               size_t count);
// KST_DISK_FULL when there is no room, KST_DISK_ERROR on any other failure.
[[nodiscard]] Status WriteWhole(platform::FileHandle file, uint64_t offset, const uint8_t* bytes,
                                size_t count);
// One read of at most 0xFFFF bytes; `*whole` is false when the file ends first. A failed read
// is KST_DISK_ERROR: the rollback must then stop and leave the journal as it is.
[[nodiscard]] Status ReadPart(platform::FileHandle file, uint64_t offset, uint8_t* buffer,
                              size_t count, bool* whole);
// fsync; nothing to do for kNoFile.
[[nodiscard]] Status SyncHandle(platform::FileHandle file);
// Writes the header of an empty journal, and fsyncs it with `durable`.
[[nodiscard]] Status MarkEmpty(platform::FileHandle journal, uint32_t sequence, bool durable);

// The journal's header as read: `valid` false with `empty` true for a file too short to hold any
// byte of one; a header that is short or fails its checksum is neither.
struct ReadHeader {
  bool empty = false;
  std::optional<JournalHeader> valid;
};
[[nodiscard]] Status ReadJournalHeader(platform::FileHandle journal, ReadHeader* header);
// What the header read says.
[[nodiscard]] JournalCondition ConditionOf(const ReadHeader& header);

// RollBackHotJournal through a journal handle already open (the writer's own, after a failed
// call).
[[nodiscard]] Status RollBackHotJournalFrom(
    platform::FileHandle journal, const std::array<platform::FileHandle, kDatasetFiles>& files,
    bool durable);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_JOURNAL_IO_H_
