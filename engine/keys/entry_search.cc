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
    int cmp = CompareKeys(cache.key(mid), key);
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

Status SearchFirstKeys(RecordContext& c, std::string_view key, int lo, int hi) {
  const size_t size = c.header.key_size;
  std::vector<uint8_t>& scratch = c.first_key_scratch;
  if (scratch.size() < size) scratch.resize(size);
  int mid = 0;
  int cmp = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    const uint8_t* record = nullptr;
    if (!FindFirstKey(c, PhysicalGroup(c.group_map[mid]), scratch.data(), &record).ok()) {
      if (c.last_group_error == 0) c.last_group_error = KST_DISK_ERROR;
      return Status(KST_DISK_ERROR);
    }
    const char* text = reinterpret_cast<const char*>(record + 2);
    const std::string_view record_key(text, size < 2 ? 0 : strnlen(text, size - 2));
    cmp = CompareKeys(record_key, key);
    if (cmp == 0 && IsWholeOrFirstPiece(static_cast<int16_t>(le::Get16(record)))) break;
    if (cmp == 0) cmp = 1;
    if (cmp > 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  const int chosen = std::max(0, cmp > 0 ? mid - 1 : mid);
  return LoadGroup(c, static_cast<uint32_t>(chosen) + 1);
}

Status SearchByLoading(RecordContext& c, std::string_view key, int lo, int hi) {
  const int last = static_cast<int>(c.header.groups_in_use) - 1;
  int mid = (lo + hi) / 2;
  int loaded = -1;
  while (lo <= hi) {
    Status s = LoadGroup(c, static_cast<uint32_t>(mid) + 1);
    if (!s.ok()) return s;
    loaded = mid;
    const uint8_t* first = FirstEntry(c.group.get());
    int cmp;
    if (EntryLength(first) == 0 && mid == last) {
      cmp = 1;
    } else {
      cmp = EntryLength(first) == 0 ? CompareKeys({}, key) : CompareKeys(EntryKey(first), key);
      if (cmp == 0 && IsWholeOrFirstPiece(EntryPiece(first))) return kOk;
    }
    if (cmp >= 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
    mid = (lo + hi) / 2;
  }
  if (mid != loaded) return LoadGroup(c, static_cast<uint32_t>(mid) + 1);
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

// The first entry at or after `from` that is not smaller than `key`: the entry found, or the place
// the key would go (the end mark when every entry is smaller).
const uint8_t* ScanFrom(RecordContext& c, uint16_t from, std::string_view key, int* order) {
  const uint16_t end = EndMarkOffset(c.group.get());
  for (uint16_t at = from; at < end; at = static_cast<uint16_t>(at + EntryLength(EntryAt(c, at)))) {
    const int cmp = CompareEntry(EntryAt(c, at), key);
    if (cmp >= 0) {
      c.group_cursor = at;
      *order = cmp;
      return EntryAt(c, at);
    }
  }
  c.group_cursor = end;
  *order = -1;
  return nullptr;
}

const uint8_t* Settle(RecordContext& c, const uint8_t* entry, int order) {
  c.pending = order != 0;
  return order == 0 ? entry : nullptr;
}

}  // namespace

// Entries ascend, so one forward scan both decides whether the current group holds the key (an
// entry not smaller than it lies in the group, or this is the last group) and finds it. The scan
// goes on from the position when that entry is still smaller than the key, which makes a run of
// ascending searches in one group cost one pass over it.
const uint8_t* Locate(RecordContext& c, std::string_view key) {
  c.last_group_error = 0;
  const uint16_t previous = c.group_cursor;
  if (c.current_group != 0 && EntryLength(FirstEntry(c.group.get())) != 0) {
    int order = CompareEntry(FirstEntry(c.group.get()), key);
    c.group_cursor = kFirstEntryOffset;
    if (order == 0 || (order > 0 && c.current_group == 1)) {
      return Settle(c, FirstEntry(c.group.get()), order);
    }
    if (order < 0) {
      uint16_t from = kFirstEntryOffset;
      if (previous > kFirstEntryOffset && previous < EndMarkOffset(c.group.get()) &&
          CompareEntry(EntryAt(c, previous), key) < 0) {
        from = previous;
      }
      const uint8_t* entry = ScanFrom(c, from, key, &order);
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
  const uint8_t* entry = ScanFrom(c, kFirstEntryOffset, key, &order);
  return Settle(c, entry, order);
}

const uint8_t* NextEntry(RecordContext& c) {
  if (c.group_cursor == 0 || c.current_group == 0) {
    c.last_group_error = kNoPositionForward;
    return nullptr;
  }
  if (c.pending) {
    c.pending = false;
    return CurrentEntry(c);
  }
  KeyCopy left;
  if (!OnEndMark(c)) {
    const uint8_t* entry = EntryAt(c, c.group_cursor);
    left.Take(entry);
    c.group_cursor = static_cast<uint16_t>(c.group_cursor + EntryLength(entry));
  }
  const uint8_t* reached = nullptr;
  while (OnEndMark(c)) {
    if (IsLastGroup(c) || !LoadGroup(c, c.current_group + 1u).ok()) break;
    c.group_cursor = kFirstEntryOffset;  // an empty group: go on to the next one
  }
  if (!OnEndMark(c)) reached = EntryAt(c, c.group_cursor);
  if (reached != nullptr && left.held() && CompareKeys(left.view(), EntryKey(reached)) > 0) {
    c.last_group_error = KST_SEQUENCE_ERROR;
    c.pending = false;
    return nullptr;
  }
  c.pending = reached == nullptr;
  return reached;
}

const uint8_t* PrevEntry(RecordContext& c) {
  if (c.group_cursor == 0 || c.current_group == 0) {
    c.last_group_error = kNoPositionBackward;
    c.pending = true;
    return nullptr;
  }
  KeyCopy left;
  if (!OnEndMark(c)) left.Take(EntryAt(c, c.group_cursor));
  const uint8_t* reached = nullptr;
  while (reached == nullptr && c.group_cursor == kFirstEntryOffset) {
    if (c.current_group == 1 || !LoadGroup(c, c.current_group - 1u).ok()) break;
    const uint16_t last = LastEntryOffset(c.group.get());
    c.group_cursor = last == 0 ? kFirstEntryOffset : last;  // an empty group: go on before it
    if (last != 0) reached = EntryAt(c, last);
  }
  if (reached == nullptr && c.group_cursor != kFirstEntryOffset) {
    const uint16_t end = EndMarkOffset(c.group.get());
    uint16_t at = kFirstEntryOffset;
    while (at < end && at + EntryLength(EntryAt(c, at)) < c.group_cursor) {
      at = static_cast<uint16_t>(at + EntryLength(EntryAt(c, at)));
    }
    c.group_cursor = at;
    reached = EntryAt(c, at);
  }
  if (reached != nullptr && left.held() && CompareKeys(left.view(), EntryKey(reached)) < 0) {
    c.last_group_error = KST_SEQUENCE_ERROR;
    c.pending = false;
    return nullptr;
  }
  c.pending = reached == nullptr;
  return reached;
}

const uint8_t* CurrentEntry(RecordContext& c) {
  if (c.pending) return nullptr;
  if (c.group_cursor == 0 || c.current_group == 0) {
    c.last_group_error = kNoPositionCurrent;
    return nullptr;
  }
  const uint8_t* result = OnEndMark(c) ? NextEntry(c) : EntryAt(c, c.group_cursor);
  c.pending = result == nullptr;
  return result;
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
    const uint16_t last = LastEntryOffset(c.group.get());
    c.group_cursor = last == 0 ? kFirstEntryOffset : last;
    c.pending = last == 0;
  }
  return s;
}

KDX_NAMESPACE_END
