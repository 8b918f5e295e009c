#ifndef KDX_ENGINE_FILES_CONTEXT_H_
#define KDX_ENGINE_FILES_CONTEXT_H_

#include "engine/frame/build.h"

KDX_NAMESPACE_BEGIN

// The dataset context: everything one open dataset owns. It begins with its own address, which
// attach checks before any call uses it.
struct DatasetContext {
  DatasetContext* self = nullptr;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_CONTEXT_H_
