/*
 * Hands out the members of a host structure one after another, bounded by the end of the memory
 * block around it. CheckPosition has to succeed first, since until then the known size is 0. For
 * each run PlaceRun then moves the offset past any padding and books the room of the whole run, so
 * the caller must go on to Take exactly that run's bytes.
 */
#include "engine/record/host_structure.h"

#include <cstring>
#include <limits>

#include "engine/record/record_codes.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr uint64_t kUnit = 4;

}  // namespace

static_assert(sizeof(HSTR) == 4, "a string member is 4 bytes in both builds");

uint64_t HostMemberSize(const DescriptorRun& run) {
  if (!run.is_string()) return NumericSize(run.type);
  return run.fixed_width ? run.width : sizeof(HSTR);
}

uint64_t HostRunSize(const DescriptorRun& run) {
  const uint64_t member = HostMemberSize(run);
  if (member != 0 && run.count > std::numeric_limits<uint64_t>::max() / member) {
    return std::numeric_limits<uint64_t>::max();  // no block holds it
  }
  return run.count * member;
}

Status HostCursor::CheckPosition() {
  if (!located_) {
    const void* base = nullptr;
    size_t size = 0;
    if (HostBlockQuery(structure_, &base, &size) == 0) return Status(kNoStructureBlock);
    const uintptr_t start = reinterpret_cast<uintptr_t>(structure_);
    const uintptr_t end = reinterpret_cast<uintptr_t>(base) + size;
    // A block that ends at or before the structure gives size 0, so the position check fails
    // instead of the subtraction wrapping.
    size_ = end > start ? end - start : 0;
    located_ = true;
  }
  return offset_ < size_ ? kOk : Status(KST_BAD_FORMAT);
}

void HostCursor::PlaceRun([[maybe_unused]] const DescriptorRun& run) {
  if constexpr (!kBuild16) {
    const uint64_t block = HostRunSize(run);
    // Fixed-width strings are bytes: they never need the next unit.
    const uint64_t element = run.fixed_width ? 1 : HostMemberSize(run);
    // At a unit's start nothing is skipped, even for an element wider than 4 bytes. With room 2,
    // an 8-byte number skips 2 bytes and leaves room 4.
    if (room_ != kUnit && element > room_) {
      offset_ += room_;  // cannot wrap: the position was checked to lie inside the block
      room_ = kUnit;
    }
    room_ = block <= room_ ? room_ - block : kUnit - (block - room_) % kUnit;
    if (room_ == 0) room_ = kUnit;
  }
}

uint8_t* HostCursor::Take(uint64_t size) {
  // PlaceRun can push the offset past the end, so that is tested before the subtraction, which
  // would otherwise wrap.
  if (offset_ > size_ || size > size_ - offset_) return nullptr;
  uint8_t* member = structure_ + offset_;
  offset_ += size;
  return member;
}

void HostCursor::Rewind() {
  offset_ = 0;
  room_ = kUnit;
}

HSTR ReadHostString(const void* at) {
  HSTR value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void WriteHostString(void* at, HSTR value) {
  std::memcpy(at, &value, sizeof value);
}

KDX_NAMESPACE_END
