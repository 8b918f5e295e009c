/*
 * Keeps a list of host strings for each buffer address and frees them on Release or when the table
 * is destroyed; Attach empties the caller's list, so ownership passes to the table.
 */
#include "addrdemo/binding/attachments.h"

namespace kdx::engc {

Attachments::~Attachments() {
  for (auto& [buffer, strings] : by_buffer_) {
    for (HSTR s : strings) HostStrFree(s);
  }
}

void Attachments::Attach(const void* buffer, std::vector<HSTR>* strings) {
  if (strings->empty()) return;
  std::vector<HSTR>& held = by_buffer_[buffer];
  held.insert(held.end(), strings->begin(), strings->end());
  strings->clear();
}

void Attachments::Release(const void* buffer) {
  const auto found = by_buffer_.find(buffer);
  if (found == by_buffer_.end()) return;
  for (HSTR s : found->second) HostStrFree(s);
  by_buffer_.erase(found);
}

}  // namespace kdx::engc
