// The group check the 16-bit validation makes of a group read in full, stricter than the group
// layer's: it also looks at the word at offset 0 and at a used length beyond the group.
#ifndef KDX_ENGINE_MAINT_GROUP_CHECK16_H_
#define KDX_ENGINE_MAINT_GROUP_CHECK16_H_

#include <cstdint>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// 0 when the image is sound. A walk of the entries stops at the first of: 1 (entry length below
// 6 or above (group size - 10) / 2), 2 (key length 0), 3 (entry past the group's end). After a
// clean walk, later findings replace earlier ones: 4 (word at offset 0 not zero), 6 (used length
// above the group size), 5 (used length not the end of the entries plus 6).
// REQUIRES: `image` holds `group_size` bytes, group_size >= 1024.
int CheckGroup16(const uint8_t* image, uint32_t group_size);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_MAINT_GROUP_CHECK16_H_
