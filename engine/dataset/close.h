#ifndef KDX_ENGINE_DATASET_CLOSE_H_
#define KDX_ENGINE_DATASET_CLOSE_H_

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/dataset/context.h"

KDX_NAMESPACE_BEGIN

// Writes what changed (the current group, the header), closes the dataset's files and frees its
// buffers. The lock file is closed in every case, so no lock or share mode outlives the close.
Status CloseContext(DatasetContext& context);

// Closes the dataset behind `handle`, frees its context and unregisters the handle, whatever the
// close's status, which it returns.
Status CloseDatasetHandle(DatasetContext& context, HostHandle handle);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_CLOSE_H_
