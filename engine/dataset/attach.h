#ifndef KDX_ENGINE_DATASET_ATTACH_H_
#define KDX_ENGINE_DATASET_ATTACH_H_

#include "engine/base/build.h"
#include "engine/dataset/context.h"

KDX_NAMESPACE_BEGIN

// Internal codes: the files or buffers could not be attached and no finer cause was recorded.
inline constexpr int16_t kAttachFailedAtOpen = 887;
inline constexpr int16_t kAttachFailed = 888;

// Makes sure the dataset's group buffer, files and group map are present, reopening what is
// missing. On failure everything is undone and the cause is the last group error (12, 13, 8, or
// 888). A context that does not carry its own address fails at once.
[[nodiscard]] bool Attach(DatasetContext* context);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_ATTACH_H_
