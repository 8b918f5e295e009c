// The note area comes from a file and may be damaged, so the walk trusts no length: it stops at
// a zero name length or at the first entry that would leave no byte for the terminating zero
// inside the area. Changes start from where the walk stopped, never from a stored position, and
// free space never reaches past the area's last byte, whatever "note area end" claims.
#include "engine/files/notes.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/files/note_names.h"

KDX_NAMESPACE_BEGIN

namespace {

using NoteArea = std::array<uint8_t, kNoteAreaSize>;

constexpr size_t kMaxLength = 255;
constexpr size_t kLastIndex = kNoteAreaSize - 1;  // the latest place for the terminating zero

// One entry of the area, by indices into it (index = position - 1).
struct NoteEntry {
  size_t start = 0;
  size_t name_length = 0;
  size_t value_length = 0;

  [[nodiscard]] size_t size() const { return name_length + value_length + 2; }
  [[nodiscard]] std::string_view name(const NoteArea& area) const {
    return {reinterpret_cast<const char*>(area.data()) + start + 1, name_length};
  }
  [[nodiscard]] std::string_view value(const NoteArea& area) const {
    return {reinterpret_cast<const char*>(area.data()) + start + name_length + 2, value_length};
  }
};

class NoteWalk {
 public:
  explicit NoteWalk(const NoteArea& area) : area_(area) {}

  std::optional<NoteEntry> Next() {
    NoteEntry entry;
    entry.start = index_;
    entry.name_length = area_[index_];
    if (entry.name_length == 0 || index_ + entry.name_length + 1 > kLastIndex) return std::nullopt;
    entry.value_length = area_[index_ + entry.name_length + 1];
    if (index_ + entry.size() > kLastIndex) return std::nullopt;
    index_ += entry.size();
    return entry;
  }

  // The index of the terminating zero, once Next() has returned nullopt.
  [[nodiscard]] size_t stop() const { return index_; }

 private:
  const NoteArea& area_;
  size_t index_ = 0;
};

// The index one past the last byte a note may use.
size_t AreaLimit(const Header& header) {
  return std::min<size_t>(header.note_end, kNoteAreaSize);
}

// Puts `bytes` in place of the `old_size` bytes at `start`, moves what follows up to the
// terminator at `stop`, and zeroes everything after the new terminator.
// REQUIRES: start + old_size <= stop, and the result fits: stop - old_size + bytes.size() <=
// kLastIndex.
void Splice(Header* header, size_t start, size_t old_size, std::string_view bytes, size_t stop) {
  NoteArea& area = header->notes;
  const size_t tail = stop - (start + old_size);
  std::memmove(area.data() + start + bytes.size(), area.data() + start + old_size, tail);
  std::memcpy(area.data() + start, bytes.data(), bytes.size());
  const size_t new_stop = start + bytes.size() + tail;
  std::fill(area.begin() + static_cast<std::ptrdiff_t>(new_stop), area.end(), 0);
  header->note_used = static_cast<uint16_t>(new_stop + 1);
}

std::string EncodeEntry(std::string_view name, std::string_view value) {
  std::string bytes;
  bytes.reserve(name.size() + value.size() + 2);
  bytes.push_back(static_cast<char>(name.size()));
  bytes.append(name);
  bytes.push_back(static_cast<char>(value.size()));
  bytes.append(value);
  return bytes;
}

}  // namespace

std::string NormalizeNoteName(std::string_view name) {
  std::string normal;
  normal.reserve(name.size());
  bool blank_pending = false;
  for (const char c : name) {
    if (c == ' ') {
      blank_pending = !normal.empty();
      continue;
    }
    if (blank_pending) normal.push_back(' ');
    blank_pending = false;
    normal.push_back(c);
  }
  return normal;
}

Status WriteNote(FileContext& context, std::string_view name, std::string_view value) {
  if (name.empty() || name.size() > kMaxLength || value.size() > kMaxLength) {
    return Status(KST_BAD_PARAMETER_VALUE);
  }
  if (!context.writable) return Status(KST_ACCESS_DENIED);

  Header& header = context.header;
  NoteWalk walk(header.notes);
  std::optional<NoteEntry> match;
  while (const std::optional<NoteEntry> entry = walk.Next()) {
    if (!match && SameNoteName(entry->name(header.notes), name)) match = entry;
  }
  const size_t stop = walk.stop();
  if (!match && value.empty()) return Status(KST_NOT_FOUND);

  // A rewrite keeps the name as first written; only its value changes.
  const std::string bytes =
      value.empty() ? std::string() : EncodeEntry(match ? match->name(header.notes) : name, value);
  const size_t start = match ? match->start : stop;
  const size_t old_size = match ? match->size() : 0;
  if (bytes.size() > old_size) {
    const size_t used = stop + 1;
    const size_t free = AreaLimit(header) > used ? AreaLimit(header) - used : 0;
    if (bytes.size() - old_size > free) return Status(KST_NO_ROOM);
  }
  Splice(&header, start, old_size, bytes, stop);
  context.header_dirty = true;
  return kOk;
}

Status ReadNote(const FileContext& context, std::string_view name, std::string* value) {
  const NoteArea& area = context.header.notes;
  NoteWalk walk(area);
  if (name.empty()) {
    value->clear();
    while (const std::optional<NoteEntry> entry = walk.Next()) {
      if (!value->empty()) value->push_back(',');
      value->append(entry->name(area));
    }
    return kOk;
  }
  while (const std::optional<NoteEntry> entry = walk.Next()) {
    if (NoteNameStartsWith(name, entry->name(area))) {
      value->assign(entry->value(area));
      return kOk;
    }
  }
  return Status(KST_NOT_FOUND);
}

KDX_NAMESPACE_END
