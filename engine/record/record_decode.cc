/*
 * Unpacks record bytes into a host structure. The shared walk reads the format and calls Run for
 * each run of fields; Run takes bytes off the front of the remaining record while the host cursor
 * moves through the structure. The walk ends early once the record is used up, and DecodeRecord
 * then checks for leftovers.
 */
#include <cstring>

#include "engine/base/little_endian.h"
#include "engine/record/record_codec.h"
#include "engine/record/record_codes.h"
#include "engine/record/structure_walk.h"

KDX_NAMESPACE_BEGIN

namespace {

class DecodeVisitor {
 public:
  explicit DecodeVisitor(std::string_view record) : left_(record) {}

  // The members after the record's end keep what they hold.
  [[nodiscard]] bool Finished() const { return left_.empty(); }

  Status Run(const DescriptorRun& run, HostCursor& host) {
    if (!run.is_string()) {
      const uint64_t size = HostRunSize(run);
      // Checked before the copy, so a cut numeric run writes none of its numbers.
      if (left_.size() < size) return Status(kRecordCut);
      host.PlaceRun(run);
      uint8_t* block = host.Take(size);
      if (block == nullptr) return Status(KST_BAD_FORMAT);
      std::memcpy(block, left_.data(), static_cast<size_t>(size));
      left_.remove_prefix(static_cast<size_t>(size));
      return kOk;
    }
    host.PlaceRun(run);
    const uint64_t member_size = HostMemberSize(run);
    // The record's end is not a valid stop inside a run: three variable strings with only two
    // stored fail with kNoLengthWord.
    for (uint64_t i = 0; i < run.count; ++i) {
      uint8_t* member = host.Take(member_size);
      if (member == nullptr) return Status(KST_BAD_FORMAT);
      const Status s = run.fixed_width ? FixedWidth(member, run.width) : Variable(member);
      if (!s.ok()) return s;
    }
    return kOk;
  }

 private:
  // The stored length of the string at the front of what is left; false without a length word.
  bool StoredLength(size_t* length) const {
    if (left_.size() < 2) return false;
    *length = le::Get16(reinterpret_cast<const uint8_t*>(left_.data()));
    return true;
  }

  Status FixedWidth(uint8_t* member, uint64_t width) {
    std::memset(member, kBlank, static_cast<size_t>(width));
    size_t length = 0;
    // The length word is checked first, so the subtraction of 2 cannot wrap. With width 5 and a
    // stored length of 3, three bytes are copied and two blanks stay.
    if (!StoredLength(&length) || length > left_.size() - 2 || length > width) {
      return Status(kRecordCut);
    }
    if (length > 0) std::memcpy(member, left_.data() + 2, length);
    left_.remove_prefix(2 + length);
    return kOk;
  }

  Status Variable(uint8_t* member) {
    size_t length = 0;
    if (!StoredLength(&length)) return Status(kNoLengthWord);
    if (length > left_.size() - 2) return Status(kStringPastEnd);
    const HSTR old = ReadHostString(member);
    if constexpr (kBuild16) {
      if (old != 0 && !HostStrIsValid(old)) return Status(KST_BAD_FORMAT);
    }
    HostStrFree(old);  // no effect on an invalid reference
    // Cleared at once, so the member does not keep a reference to the released string when the new
    // one is empty or cannot be allocated.
    WriteHostString(member, 0);
    Status s;
    if (length > 0) {
      const HSTR fresh = HostStrAlloc(left_.data() + 2, static_cast<uint32_t>(length));
      if (fresh == 0 && kBuild16) s = Status(KST_OUT_OF_MEMORY);
      WriteHostString(member, fresh);
    }
    left_.remove_prefix(2 + length);
    return s;
  }

  std::string_view left_;
};

}  // namespace

Status DecodeRecord(std::string_view record, std::string_view format, void* structure) {
  HostCursor host(structure);
  DecodeVisitor visitor(record);
  // An empty record succeeds before any format item is read, so format errors past the record's
  // end go unreported.
  if (Status s = WalkStructure(format, WalkOptions{}, host, visitor); !s.ok()) return s;
  return visitor.Finished() ? kOk : Status(kRecordLeftOver);
}

KDX_NAMESPACE_END
