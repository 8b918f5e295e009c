// Dataset handles: how the host's handle value leads to a dataset context. The 32-bit handle is
// a token; the 16-bit handle is a movable memory block holding the context, pinned while a call
// uses it.
#ifndef KDX_ENGINE_DATASET_DATASETS_H_
#define KDX_ENGINE_DATASET_DATASETS_H_

#include "engine/base/build.h"
#include "engine/dataset/context.h"

KDX_NAMESPACE_BEGIN

// A new context behind a new, not yet registered handle; null when memory or handles run out.
DatasetContext* NewDataset(HostHandle* handle);
// Destroys the context behind `handle` and forgets the handle.
void FreeDataset(HostHandle handle);

// The context of a handle the calling owner registered, pinned for the life of the object.
// Empty for a null pointer, 0, an unregistered handle or another owner's handle.
class DatasetRef {
 public:
  explicit DatasetRef(const HostHandle* handle) : DatasetRef(handle, true) {}
  // Without `check_registry`, any live handle of this library reaches its context, whoever
  // registered it (the cancel of a running move does not look the handle up).
  DatasetRef(const HostHandle* handle, bool check_registry);
  ~DatasetRef();
  DatasetRef(const DatasetRef&) = delete;
  DatasetRef& operator=(const DatasetRef&) = delete;

  explicit operator bool() const { return context_ != nullptr; }
  DatasetContext* get() const { return context_; }
  DatasetContext* operator->() const { return context_; }
  HostHandle handle() const { return handle_; }

 private:
  HostHandle handle_ = 0;
  DatasetContext* context_ = nullptr;
};

// Closes every dataset the calling owner left open (library unload, 16-bit close-all).
void CloseAllOfOwner();

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_DATASETS_H_
