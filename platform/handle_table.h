// Internal to platform/: what the POSIX Env remembers about each handle it handed out.
#ifndef KDX_PLATFORM_HANDLE_TABLE_H_
#define KDX_PLATFORM_HANDLE_TABLE_H_

#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/env.h"

namespace kdx::platform {

struct HandleState {
  Access access = Access::kRead;  // what the caller asked for; enforced here, not by the fd
  bool fd_writable = false;       // false after the read-only fallback: no byte locks then
  std::set<uint32_t> held_bytes;  // byte locks this handle holds, for the Windows rules
};

// Thread-safe: the 16-bit build calls in from several threads.
class HandleTable {
 public:
  struct Facts {
    Access access;
    bool fd_writable;
  };

  // May throw std::bad_alloc.
  void Add(int fd, Access access, bool fd_writable) {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.insert_or_assign(fd, HandleState{access, fd_writable, {}});
  }

  // Forgets the handle with its byte locks; false when it was not registered. The last one gives
  // back the table's memory too: the default Env is never destroyed, so a library unloaded with
  // every file closed leaves nothing behind.
  [[nodiscard]] bool Remove(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool removed = handles_.erase(fd) != 0;
    // The table outlives every library that holds it (it is never destroyed): with no handle left
    // it gives its buckets back, so an unloaded library leaves nothing on the heap.
    if (handles_.empty()) std::unordered_map<int, HandleState>().swap(handles_);
    return removed;
  }

  // A copy of the handle's access facts, or nothing for a handle this Env did not open.
  [[nodiscard]] std::optional<Facts> Find(int fd) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = handles_.find(fd);
    if (found == handles_.end()) return std::nullopt;
    return Facts{found->second.access, found->second.fd_writable};
  }

  // Runs `body(state)` with the table locked, so that the lock call and the bookkeeping of held
  // bytes cannot interleave with another thread's. Unknown handles give kErrInvalidHandle.
  template <class Body>
  [[nodiscard]] WinError WithHandle(int fd, Body&& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = handles_.find(fd);
    if (found == handles_.end()) return kErrInvalidHandle;
    return body(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<int, HandleState> handles_;
};

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_HANDLE_TABLE_H_
