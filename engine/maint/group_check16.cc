#include "engine/maint/group_check16.h"

#include "engine/base/little_endian.h"
#include "engine/storage/group_image.h"

KDX_NAMESPACE_BEGIN

int CheckGroup16(const uint8_t* image, uint32_t group_size) {
  const uint32_t longest = (group_size - 10) / 2;
  uint32_t offset = kFirstEntryOffset;
  // Each entry is at least 6 bytes long, so the walk advances; an entry that leaves no room for
  // the next length word ends it like a zero length.
  while (offset + 2 <= group_size) {
    const uint16_t length = EntryLength(image + offset);
    if (length == 0) break;
    if (length < 6 || length > longest) return 1;
    if (offset + kEntryKeyOffset > group_size) return 3;
    if (EntryKeyLength(image + offset) == 0) return 2;
    if (offset + length > group_size) return 3;
    offset += length;
  }
  int finding = 0;
  if (le::Get16(image) != 0) finding = 4;
  const uint16_t used = UsedLength(image);
  if (used > group_size) finding = 6;
  if (used != offset + 6) finding = 5;
  return finding;
}

KDX_NAMESPACE_END
