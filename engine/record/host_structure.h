// A host structure as the record engines see it: the address the host passed, bounded by the
// memory block that holds it, with its members placed by the build's layout rule.
//  - 32-bit build: each run of a type character is placed as one block by the "room" left in
//    the current 4-byte unit (the structure's start counts as 4-aligned); an element bigger than
//    the room moves the block to the next unit.
//  - 16-bit build: members follow each other with no padding.
// Every member handed out lies wholly inside the block, so no walk reads or writes past it.
#ifndef KDX_ENGINE_RECORD_HOST_STRUCTURE_H_
#define KDX_ENGINE_RECORD_HOST_STRUCTURE_H_

#include <cstddef>
#include <cstdint>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/record/descriptor_walk.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

// Fixed-width members are padded with it.
inline constexpr uint8_t kBlank = 0x20;

// Bytes of one host member of the run: a number, a "$*n" width, or a 4-byte string reference.
uint64_t HostMemberSize(const DescriptorRun& run);
// Bytes of the whole run; saturates instead of wrapping.
uint64_t HostRunSize(const DescriptorRun& run);

class HostCursor {
 public:
  explicit HostCursor(void* structure) : structure_(static_cast<uint8_t*>(structure)) {}

  // Checked before each format item: the block is looked up on the first check (once per
  // call; kNoStructureBlock when none holds the structure), then the position must lie inside
  // it (KST_BAD_FORMAT).
  [[nodiscard]] Status CheckPosition();
  // Moves to where the run's block starts.
  void PlaceRun(const DescriptorRun& run);
  // The next `size` bytes, the position moved past them; null when they do not lie wholly
  // inside the block. REQUIRES: CheckPosition succeeded once.
  [[nodiscard]] uint8_t* Take(uint64_t size);
  // Back to the structure's start for another pass; the block stays known.
  void Rewind();

 private:
  uint8_t* structure_;
  bool located_ = false;
  uint64_t size_ = 0;    // bytes from the structure's start to the block's end
  uint64_t offset_ = 0;  // from the structure's start
  uint64_t room_ = 4;    // 32-bit build: bytes still free in the current 4-byte unit
};

// A string member or host string variable, at any alignment (the 16-bit layout packs members).
HSTR ReadHostString(const void* at);
void WriteHostString(void* at, HSTR value);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_HOST_STRUCTURE_H_
