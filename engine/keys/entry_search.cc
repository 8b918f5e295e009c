#include "engine/keys/entry_search.h"

#include <array>
#include <cstring>
#include <vector>

#include "engine/storage/group_image.h"
#include "engine/storage/group_layer.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

namespace {

const uint8_t* EntryAt(const RecordContext& c, uint16_t offset) {
  return c.group.get() + offset;
}

bool OnEndMark(const RecordContext& c) {
  return c.group_cursor >= EndMarkOffset(c.group.get());
}

bool IsLastGroup(const RecordContext& c) {
  return c.current_group >= c.header.groups_in_use;
}

// A copy of an entry's index key: the group buffer changes when the next group loads.
class KeyCopy {
 public:
  void Take(const uint8_t* entry) {
    length_ = EntryKeyLength(entry);
    std::memcpy(bytes_.data(), entry + kEntryKeyOffset, length_);
    held_ = true;
  }
  [[nodiscard]] bool held() const { return held_; }
  [[nodiscard]] std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()), length_);
  }

 private:
  std::array<uint8_t, 256> bytes_{};
  size_t length_ = 0;
  bool held_ = false;
};

// Narrows [lo, hi] with the key cache.
void NarrowWithCache(const RecordContext& c, std::string_view key, int* lo, int* hi) {
  const KeyCache& cache = c.key_cache;
  if (cache.count() < 2) return;
  int clo = 0;
  int chi = static_cast<int>(cache.count()) - 1;
  while (clo < chi) {
    const int mid = (clo + chi) / 2;
    int cmp = cache.CompareKey(mid, key);
    if (cmp == 0 && !IsWholeOrFirstPiece(cache.piece(mid))) cmp = 1;
    const int index = static_cast<int>(cache.position(mid)) - 1;
    if (cmp == 0) {
      *lo = *hi = index;
      return;
    }
    if (cmp > 0) {
      *hi = index;
      if (*hi < *lo) {
        *hi = *lo;
        return;
      }
      chi = mid - 1;
    } else {
      *lo = index;
      clo = mid + 1;
    }
  }
}

// An empty group's record (all zeros) says nothing about where keys lie: it stands for the first
// group with a key after it. A failed insert can leave an empty group in the middle of the map,
// and taken as the smallest key it would send searches past the group holding their key.
Status SearchFirstKeys(RecordContext& c, std::string_view key, int lo, int hi) {
  const size_t size = c.header.key_size;
  std::vector<uint8_t>& scratch = c.first_key_scratch;
  if (scratch.size() < size) scratch.resize(size);
  int mid = 0;
  int cmp = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    int probe = mid;
    const uint8_t* record = nullptr;
    for (;; ++probe) {
      if (!FindFirstKey(c, PhysicalGroup(c.group_map[probe]), scratch.data(), &record).ok()) {
        if (c.last_group_error == 0) c.last_group_error = KST_DISK_ERROR;
        return Status(KST_DISK_ERROR);
      }
      if (size > 2 && record[2] != 0) break;
      if (probe == hi) {
        record = nullptr;  // only empty groups up to hi
        break;
      }
    }
    if (record == nullptr) {
      cmp = 1;
    } else {
      cmp = CompareKeyField(record + 2, size - 2, key);
      if (cmp == 0 && IsWholeOrFirstPiece(static_cast<int16_t>(le::Get16(record)))) {
        mid = probe;
        break;
      }
      if (cmp == 0) cmp = 1;
    }
    if (cmp > 0) {
      hi = mid - 1;
    } else {
      mid = probe;
      lo = probe + 1;
    }
  }
  const int chosen = std::max(0, cmp > 0 ? mid - 1 : mid);
  return LoadGroup(c, static_cast<uint32_t>(chosen) + 1);
}

// Empty groups stand for the next group with a key, as in SearchFirstKeys.
Status SearchByLoading(RecordContext& c, std::string_view key, int lo, int hi) {
  int loaded = -1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    int probe = mid;
    int cmp = 1;  // only empty groups up to hi (an empty last group among them)
    for (;; ++probe) {
      Status s = LoadGroup(c, static_cast<uint32_t>(probe) + 1);
      if (!s.ok()) return s;
      loaded = probe;
      const uint8_t* first = FirstEntry(c.group.get());
      if (EntryLength(first) != 0) {
        cmp = CompareKeys(EntryKey(first), key);
        if (cmp == 0 && IsWholeOrFirstPiece(EntryPiece(first))) return kOk;
        if (cmp == 0) cmp = 1;
        break;
      }
      if (probe == hi) break;
    }
    if (cmp > 0) {
      hi = mid - 1;
    } else {
      lo = probe + 1;
    }
  }
  const int chosen = std::max(hi, 0);
  if (chosen != loaded) return LoadGroup(c, static_cast<uint32_t>(chosen) + 1);
  return kOk;
}

}  // namespace

Status FindGroup(RecordContext& c, std::string_view key) {
  int lo = 0;
  int hi = static_cast<int>(c.header.groups_in_use) - 1;
  NarrowWithCache(c, key, &lo, &hi);
  if (lo != hi && c.first_key_file != platform::kNoFile) return SearchFirstKeys(c, key, lo, hi);
  return SearchByLoading(c, key, lo, hi);
}

namespace {

// The first entry not smaller than `key`: the entry found, or the place the key would go (the
// end mark when every entry is smaller).
const uint8_t* ScanGroup(RecordContext& c, std::string_view key, int* order) {
  c.group_cursor = c.group.entries().FirstNotSmaller(c.group.get(), key, order);
  return *order >= 0 ? EntryAt(c, c.group_cursor) : nullptr;
}

const uint8_t* Settle(RecordContext& c, const uint8_t* entry, int order) {
  c.pending = order != 0;
  return order == 0 ? entry : nullptr;
}

}  // namespace

// Entries ascend, so one search both decides whether the current group holds the key (an entry
// not smaller than it lies in the group, or this is the last group) and finds it.
const uint8_t* Locate(RecordContext& c, std::string_view key) {
  c.last_group_error = 0;
  if (c.current_group != 0 && EntryLength(FirstEntry(c.group.get())) != 0) {
    int order = CompareEntry(FirstEntry(c.group.get()), key);
    c.group_cursor = kFirstEntryOffset;
    if (order == 0 || (order > 0 && c.current_group == 1)) {
      return Settle(c, FirstEntry(c.group.get()), order);
    }
    if (order < 0) {
      const uint8_t* entry = ScanGroup(c, key, &order);
      if (entry != nullptr || IsLastGroup(c)) return Settle(c, entry, order);
    }
  }
  const Status s = FindGroup(c, key);
  if (!s.ok()) {
    c.group_cursor = 0;
    if (c.last_group_error == 0) c.last_group_error = s.code();
    c.pending = true;
    return nullptr;
  }
  int order = 0;
  const uint8_t* entry = ScanGroup(c, key, &order);
  return Settle(c, entry, order);
}

namespace {

Status Failed(RecordContext& c, int16_t code) {
  c.last_group_error = code;
  return Status(code);
}

// A failed load reports as a failed search does: the last group error it left (the first group
// check's 2000-based code), else its status.
Status LoadFailed(const RecordContext& c, Status s) {
  return c.last_group_error != 0 ? Status(c.last_group_error) : s;
}

}  // namespace

Status NextEntry(RecordContext& c, const uint8_t** entry) {
  *entry = nullptr;
  if (c.group_cursor == 0 || c.current_group == 0) return Failed(c, kNoPositionForward);
  if (c.pending) {
    c.pending = false;
    return CurrentEntry(c, entry);
  }
  KeyCopy left;
  if (!OnEndMark(c)) {
    const uint8_t* at = EntryAt(c, c.group_cursor);
    left.Take(at);
    c.group_cursor = static_cast<uint16_t>(c.group_cursor + EntryLength(at));
  }
  while (OnEndMark(c)) {
    c.pending = true;
    if (IsLastGroup(c)) return kOk;
    // A group that fails to load leaves no current group: nothing of its image is read.
    const Status s = LoadGroup(c, c.current_group + 1u);
    if (!s.ok()) return LoadFailed(c, s);
    c.group_cursor = kFirstEntryOffset;  // an empty group: go on to the next one
  }
  c.pending = false;
  const uint8_t* reached = EntryAt(c, c.group_cursor);
  if (left.held() && CompareKeys(left.view(), EntryKey(reached)) > 0) {
    return Failed(c, KST_SEQUENCE_ERROR);
  }
  *entry = reached;
  return kOk;
}

Status PrevEntry(RecordContext& c, const uint8_t** entry) {
  *entry = nullptr;
  if (c.group_cursor == 0 || c.current_group == 0) {
    c.pending = true;
    return Failed(c, kNoPositionBackward);
  }
  KeyCopy left;
  if (!OnEndMark(c)) left.Take(EntryAt(c, c.group_cursor));
  const uint8_t* reached = nullptr;
  while (reached == nullptr && c.group_cursor == kFirstEntryOffset) {
    c.pending = true;
    if (c.current_group == 1) return kOk;
    const Status s = LoadGroup(c, c.current_group - 1u);
    if (!s.ok()) return LoadFailed(c, s);
    const uint16_t last = c.group.entries().Last();
    c.group_cursor = last == 0 ? kFirstEntryOffset : last;  // an empty group: go on before it
    if (last != 0) reached = EntryAt(c, last);
  }
  if (reached == nullptr) {
    c.group_cursor = c.group.entries().Before(c.group_cursor);
    reached = EntryAt(c, c.group_cursor);
  }
  c.pending = false;
  if (left.held() && CompareKeys(left.view(), EntryKey(reached)) < 0) {
    return Failed(c, KST_SEQUENCE_ERROR);
  }
  *entry = reached;
  return kOk;
}

Status CurrentEntry(RecordContext& c, const uint8_t** entry) {
  *entry = nullptr;
  if (c.pending) return kOk;
  if (c.group_cursor == 0 || c.current_group == 0) return Failed(c, kNoPositionCurrent);
  Status s;
  if (OnEndMark(c)) {
    s = NextEntry(c, entry);
  } else {
    *entry = EntryAt(c, c.group_cursor);
  }
  c.pending = *entry == nullptr;
  return s;
}

Status GoFirst(RecordContext& c) {
  c.last_group_error = 0;
  if (LoadGroup(c, 1).ok()) c.group_cursor = kFirstEntryOffset;
  c.pending = true;
  return kOk;
}

Status GoLast(RecordContext& c) {
  c.last_group_error = 0;
  Status s = LoadGroup(c, c.header.groups_in_use);
  if (s.ok()) {
    const uint16_t last = c.group.entries().Last();
    c.group_cursor = last == 0 ? kFirstEntryOffset : last;
    c.pending = last == 0;
  }
  return s;
}

KDX_NAMESPACE_END
