/*
 * Ties host handles to dataset contexts and decides how long a context lives. NewDataset makes a
 * context and its handle, DatasetRef finds and holds it for the length of a call, and FreeDataset
 * destroys it. In the 16-bit build Pin locks the memory block and must be paired with an unlock;
 * in the 32-bit build it is a token lookup and Unpin does nothing.
 */
#include "engine/dataset/datasets.h"

#include <new>

#include "engine/base/library.h"
#include "engine/dataset/close.h"

KDX_NAMESPACE_BEGIN

namespace {

// The 16-bit build's handles are its movable blocks; the cast only satisfies compilers that check
// the other build's branch too.
[[maybe_unused]] int16_t Block(HostHandle handle) {
  return static_cast<int16_t>(handle);
}

DatasetContext* Pin(HostHandle handle) {
  if constexpr (kBuild16) {
    return static_cast<DatasetContext*>(Library().blocks.Lock(Block(handle)));
  } else {
    return static_cast<DatasetContext*>(Library().tokens.Find(handle));
  }
}

void Unpin(HostHandle handle) {
  if constexpr (kBuild16) Library().blocks.Unlock(Block(handle));
}

}  // namespace

DatasetContext* NewDataset(HostHandle* handle) {
  LibraryState& lib = Library();
  DatasetContext* context = nullptr;
  if constexpr (kBuild16) {
    *handle = lib.blocks.Alloc(sizeof(DatasetContext));
    if (*handle == 0) return nullptr;
    context = new (lib.blocks.Lock(Block(*handle))) DatasetContext;
    lib.blocks.Unlock(Block(*handle));
  } else {
    context = new (std::nothrow) DatasetContext;
    if (context == nullptr) return nullptr;
    *handle = static_cast<HostHandle>(lib.tokens.Add(context));
    // Without a token nothing could reach the context again, so it is freed here.
    if (*handle == 0) {
      delete context;
      return nullptr;
    }
  }
  context->self = context;
  return context;
}

void FreeDataset(HostHandle handle) {
  LibraryState& lib = Library();
  // The destructor needs the block's address, so the block is pinned first; the Unlock below
  // undoes that before the block is freed.
  DatasetContext* context = Pin(handle);
  if (context == nullptr) return;
  if constexpr (kBuild16) {
    context->~DatasetContext();
    lib.blocks.Unlock(Block(handle));
    lib.blocks.Free(Block(handle));
  } else {
    lib.tokens.Remove(handle);
    delete context;
  }
}

DatasetRef::DatasetRef(const HostHandle* handle, bool check_registry) {
  if (handle == nullptr || *handle == 0) return;
  if (check_registry && !Library().registry.IsRegistered(CurrentOwner(), *handle)) return;
  handle_ = *handle;
  context_ = Pin(handle_);
}

DatasetRef::~DatasetRef() {
  if (context_ != nullptr) Unpin(handle_);
}

void CloseAllOfOwner() {
  for (int32_t handle : Library().registry.TakeAllForClose(CurrentOwner())) {
    const auto dataset = static_cast<HostHandle>(handle);
    if (DatasetContext* context = Pin(dataset)) {
      (void)CloseContext(*context);  // nobody is left to hear the status
      // This pin has to go before FreeDataset, which takes and releases its own.
      Unpin(dataset);
    }
    FreeDataset(dataset);
  }
}

KDX_NAMESPACE_END
