/*
 * Keeps one record per descriptor in a mutex-guarded map: adding a number again replaces its old
 * record, held bytes included, and a lookup copies the facts out before the lock is released.
 */
#include "platform/handle_table.h"

namespace kdx::platform {

void HandleTable::Add(int fd, Access access, bool fd_writable) {
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.insert_or_assign(fd, HandleState{access, fd_writable, {}});
}

bool HandleTable::Remove(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.erase(fd) != 0;
}

std::optional<HandleTable::Facts> HandleTable::Find(int fd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(fd);
  if (found == handles_.end()) return std::nullopt;
  return Facts{found->second.access, found->second.fd_writable};
}

}  // namespace kdx::platform
