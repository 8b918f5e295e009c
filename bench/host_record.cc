#include "bench/host_record.h"

#include <array>
#include <cstring>

namespace kdx::bench {

namespace {

// Offset and width of each fixed-width member; a run of bytes is never padded, so they follow
// each other. The notes reference comes after the padding to the next 4-byte boundary.
struct Member {
  size_t offset;
  size_t width;
};
constexpr std::array<Member, kNotes> kMembers = {
    {{0, 51}, {51, 30}, {81, 20}, {101, 40}, {141, 30}, {171, 2}, {173, 10}, {183, 20}}};
constexpr size_t kNotesOffset = 204;
constexpr size_t kSize = kNotesOffset + sizeof(HSTR);

HSTR& Notes(char* bytes) {
  return *reinterpret_cast<HSTR*>(bytes + kNotesOffset);
}

}  // namespace

HostRecord::HostRecord() : bytes_(static_cast<char*>(HostBlockAlloc(kSize))) {}

HostRecord::~HostRecord() {
  HostStrFree(Notes(bytes_));
  HostBlockFree(bytes_);
}

bool HostRecord::Store(const Record& record) {
  for (int i = 0; i < kNotes; ++i) {
    const std::string& value = record.fields[i];
    if (value.size() > kMembers[i].width) return false;
    std::memset(bytes_ + kMembers[i].offset, ' ', kMembers[i].width);
    std::memcpy(bytes_ + kMembers[i].offset, value.data(), value.size());
  }
  const std::string& notes = record.fields[kNotes];
  HostStrFree(Notes(bytes_));
  Notes(bytes_) =
      notes.empty() ? 0 : HostStrAlloc(notes.data(), static_cast<uint32_t>(notes.size()));
  return true;
}

Fields HostRecord::Load() const {
  Fields fields;
  for (int i = 0; i < kNotes; ++i) {
    std::string_view member(bytes_ + kMembers[i].offset, kMembers[i].width);
    fields[i] = member.substr(0, member.find_last_not_of(' ') + 1);
  }
  const HSTR notes = Notes(bytes_);
  fields[kNotes] =
      notes == 0 ? std::string_view() : std::string_view(HostStrData(notes), HostStrLen(notes));
  return fields;
}

}  // namespace kdx::bench
