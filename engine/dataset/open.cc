// Opening a dataset:
//  1. Derive the names; the data file must exist; make sure there is a lock file.
//  2. Probe locking; open the lock file and the map file with the mode's share modes.
//  3. Make the context; take the map lock (five climbs) while a hot journal is rolled back and
//     the header is read and checked.
//  4. Attach; check the group size and the first-key file against the first group.
//  5. Release the map lock. A failure closes everything again.
#include "engine/dataset/open.h"

#include <array>
#include <cstring>
#include <vector>

#include "engine/base/extended_errors.h"
#include "engine/base/library.h"
#include "engine/dataset/attach.h"
#include "engine/dataset/close.h"
#include "engine/dataset/datasets.h"
#include "engine/files/file_access.h"
#include "engine/files/file_names.h"
#include "engine/files/header.h"
#include "engine/files/journal_recovery.h"
#include "engine/files/scoped_file.h"
#include "engine/keys/entry_search.h"
#include "engine/lock/lock_file.h"
#include "engine/storage/group_image.h"
#include "engine/storage/group_layer.h"

KDX_NAMESPACE_BEGIN

namespace {

using platform::Origin;

struct ModeBytes {
  uint8_t files;
  uint8_t lock;
};
// Indexed by the open mode, so the rows must follow the order of the mode constants and the mode
// must be 0 to 3. The files byte opens the map file and stays in the context as mode_byte; the
// lock byte opens the lock file and differs in the two rows that ask for writing.
constexpr std::array<ModeBytes, 4> kModeBytes = {{
    {kReadShareRead, kReadShareRead},
    {kReadWriteExclusive, kReadExclusive},
    {kReadShareAll, kReadShareAll},
    {kReadWriteShareAll, kReadShareAll},
}};

constexpr int kMapLockClimbs = 5;
// Long enough for the whole first key: its text starts at offset 9 and its one-byte length allows
// 255 bytes, so it ends at offset 263 at the latest.
constexpr size_t kFirstGroupProbe = 300;
constexpr uint16_t kLegacyNoteEnd = 1012;

bool IsWritableMode(int16_t mode) {
  return mode == kOpenExclusive || mode == kOpenSharedUpdate;
}
bool IsSharedMode(int16_t mode) {
  return mode == kOpenSharedRead || mode == kOpenSharedUpdate;
}

bool NoCaseEqual(const uint8_t* a, const uint8_t* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    auto fold = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The first first-key record must describe the first physical group.
Status CheckFirstKeyFile(DatasetContext& c) {
  std::array<uint8_t, kFirstGroupProbe> group{};
  if (Seek(c.data_file, 0, Origin::kBegin) != platform::kErrNone) {
    return Status(kFirstGroupSeekFailed);
  }
  if (!ReadFile(c.data_file, group.data(), kFirstGroupProbe).Whole(kFirstGroupProbe)) {
    return Status(kFirstGroupShort);
  }
  const uint16_t used = UsedLength(group.data());
  if (used < kEmptyGroupUsed || used > c.header.group_size) return Status(kFirstGroupUsedBad);

  std::vector<uint8_t> record(c.header.key_size);
  if (Seek(c.first_key_file, 0, Origin::kBegin) != platform::kErrNone) {
    return Status(kFirstKeySeekFailed);
  }
  // The piece number takes the first two bytes, and the lengths below subtract 2, which would wrap
  // for a shorter record.
  if (!ReadFile(c.first_key_file, record.data(), c.header.key_size).Whole(c.header.key_size) ||
      record.size() < 2) {
    return Status(kFirstKeyShort);
  }
  const uint8_t* entry = FirstEntry(group.data());
  if (le::Get16(record.data()) != le::Get16(entry + kEntryPieceOffset)) {
    return Status(kFirstKeyPieceDiffers);
  }
  // The group's first key: length at group offset 8, text from offset 9; the record's from 2.
  const size_t key_length = std::min<size_t>(EntryKeyLength(entry), record.size() - 2);
  // A stored key may fill the record and leave no zero byte, so the scan is bounded. With a key
  // size of 12, a 15-byte first key is compared over the 10 bytes that fit.
  const size_t record_text =
      strnlen(reinterpret_cast<const char*>(record.data() + 2), record.size() - 2);
  if (record_text == key_length &&
      NoCaseEqual(record.data() + 2, entry + kEntryKeyOffset, key_length)) {
    (void)GoFirst(c);
    return Status(c.last_group_error);
  }
  return kOk;
}

// Steps after the context exists; any failure is undone by the caller.
Status ReadAndCheck(DatasetContext& c, const DatasetNames& names, int16_t mode,
                    bool check_first_group, bool* locked) {
  if (c.lock_at_open || c.shared) {
    Status s;
    for (int i = 0; i < kMapLockClimbs; ++i) {
      s = TakeLock(c.lock_file, c.probe_level, kMapLockOffset);
      if (s.ok()) break;
    }
    if (!s.ok()) {
      SetExtendedError(kExtendedMapLockBusy);
      return Status(KST_BUSY);
    }
    *locked = true;
  }
  c.first_key_name = names.first_key;
  c.map_name = names.map;
  // A hot journal goes back before the header is read. A read-only open could not write the
  // rollback (RecoverClosedDataset tried): it refuses rather than read a half-done change, as
  // every open refuses a damaged journal.
  if (c.shared || c.writable) {
    Status s = RecoverIfHot(c);
    if (!s.ok()) return s;
  } else if (!c.journal.name.empty()) {
    Status s = ClosedJournalStatus(names);
    if (!s.ok()) return s;
  }
  HeaderBytes bytes;
  if (Seek(c.map_file, 0, Origin::kBegin) != platform::kErrNone ||
      !ReadFile(c.map_file, bytes.data(), kHeaderSize).Whole(kHeaderSize)) {
    return Status(KST_DISK_ERROR);
  }
  c.header = DecodeHeader(bytes);
  if (mode == kOpenExclusive && c.header.note_end > kLegacyNoteEnd &&
      c.header.note_used < kLegacyNoteEnd) {
    c.header.note_end = kLegacyNoteEnd;
    c.header.record_count = 0;
    c.header_dirty = true;
  }
  if (c.header.signature != kSignature && c.header.signature != kOlderSignature) {
    return Status(KST_BAD_FILE);
  }
  if (c.header.group_size < kMinGroupSize || c.header.group_size > kMaxGroupSize) {
    return Status(KST_BAD_FILE);
  }
  c.key_cache.Configure(c.key_cache_setting, c.header.key_size);
  c.groups.SetBudget(size_t{Library().settings.group_cache_kib} * 1024);
  c.write_back = mode == kOpenExclusive && !c.journal.name.empty();
  c.park_in_call = c.shared && c.writable && !c.journal.name.empty();
  if (!Attach(&c)) {
    return Status(c.last_group_error != 0 ? c.last_group_error : kAttachFailedAtOpen);
  }
  if (check_first_group && c.first_key_file != platform::kNoFile) return CheckFirstKeyFile(c);
  return kOk;
}

Status OpenFiles(const OpenRequest& r, HostHandle* handle, DatasetContext** out) {
  DatasetNames names;
  Status s = DeriveNames(r.name, &names);
  if (!s.ok()) return s;
  if (!FileExists(names.data)) return Status(KST_DOS_ERROR);

  int16_t mode = r.mode;
  bool lock_at_open = r.lock_at_open;
  bool have_lock_file = true;
  if (!FileExists(names.lock)) {
    // Made new, never through a link planted in its place; one that another open made meanwhile
    // is used as found.
    ScopedFile created;
    if (CreateExclusive(names.lock, created.out()) != platform::kErrNone &&
        !FileExists(names.lock)) {
      if (IsWritableMode(mode)) {
        SetExtendedError(kExtendedLockFileCreate);
        return Status(KST_ACCESS_DENIED);
      }
      mode = kOpenRead;
      have_lock_file = false;
      lock_at_open = false;
    }
  }

  const uint16_t probe = ProbeLocking(kBuild16 ? names.lock : names.map);
  const uint16_t level = ProbeLevel(probe);
  if (level == kProbeUnusable) {
    SetExtendedError(kExtendedLockingRefused);
    return Status(KST_ACCESS_DENIED);
  }
  if (level >= kProbeNoLocking) {
    if (IsSharedMode(mode)) {
      SetExtendedError(kExtendedLockingRefused + level);
      return Status(KST_ACCESS_DENIED);
    }
    lock_at_open = false;
  }

  ScopedFile lock;
  if (have_lock_file &&
      OpenExisting(names.lock, kModeBytes[mode].lock, lock.out()) != platform::kErrNone) {
    SetExtendedError(kExtendedLockFileOpen);
    return Status(KST_ACCESS_DENIED);
  }
  if constexpr (kBuild16) {
    platform::VolumeInfo volume;
    if (IsWritableMode(mode) && Env().QueryVolume(names.lock, &volume) != platform::kErrNone) {
      SetExtendedError(kExtendedVolumeUnknown);
      return Status(KST_ACCESS_DENIED);
    }
  }
  if (mode == kOpenRead) RecoverClosedDataset(names);
  ScopedFile map;
  const WinError map_error = OpenExisting(names.map, kModeBytes[mode].files, map.out());
  if (map_error != platform::kErrNone) {
    SetExtendedError(kExtendedMapFileOpen + static_cast<int>(map_error));
    return Status(KST_DOS_ERROR);
  }

  DatasetContext* c = NewDataset(handle);
  if (c == nullptr) return Status(KST_OUT_OF_MEMORY);
  c->mode_byte = kModeBytes[mode].files;
  c->shared = IsSharedMode(mode);
  c->writable = IsWritableMode(mode);
  c->probe_level = level;
  c->lock_at_open = lock_at_open;
  c->high_offset = HasHighOffsetFlag(probe);
  c->lock_file = lock.Release();
  c->map_file = map.Release();
  c->data_name = names.data;
  c->key_cache_setting = r.key_cache_setting;
  SetUpJournal(*c, names);

  bool locked = false;
  s = ReadAndCheck(*c, names, mode, r.check_first_group, &locked);
  if (locked) {
    const Status released = ReleaseLock(c->lock_file, c->probe_level, kMapLockOffset);
    s.Keep(released);
  }
  if (!s.ok()) {
    (void)CloseContext(*c);
    FreeDataset(*handle);
    *handle = 0;
    return s;
  }
  (void)EndOfCallWrite(*c, false);
  *out = c;
  return kOk;
}

}  // namespace

// Turns the host's argument into a cache setting: -1 gives 0, and 2 to 64 pass through unchanged.
// 0 and 1 depend on the build; in the 32-bit build they give 0 and 64, so 1 asks for more than 2
// does. Other values return false and leave the setting untouched.
bool KeyCacheSetting(int16_t argument, uint16_t* setting) {
  if (argument == -1) {
    *setting = 0;
  } else if (argument == 0) {
    *setting = kBuild16 ? kCacheSettingSmall : 0;
  } else if (argument == 1) {
    *setting = kBuild16 ? kCacheSettingLargest : 64;
  } else if (argument >= 2 && argument <= 64) {
    *setting = static_cast<uint16_t>(argument);
  } else {
    return false;
  }
  return true;
}

Status OpenContext(const OpenRequest& request, HostHandle* handle, DatasetContext** context) {
  // Cleared first, so that running out of file handles in an earlier call is not blamed for a
  // failure in this one.
  Library().last_error = platform::kErrNone;
  *handle = 0;
  *context = nullptr;
  Status s = OpenFiles(request, handle, context);
  if (!s.ok() && Library().last_error == platform::kErrTooManyOpenFiles) {
    return Status(KST_OUT_OF_FILE_HANDLES);
  }
  return s;
}

KDX_NAMESPACE_END
