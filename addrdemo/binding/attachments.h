// The host strings that gets attached to callers' record buffers. They belong to the binding
// until the caller releases the buffer; the table, not the buffer's bytes, says what to free, so
// a reference the caller stored in the buffer itself is never freed twice or at all.
#ifndef KDX_ADDRDEMO_BINDING_ATTACHMENTS_H_
#define KDX_ADDRDEMO_BINDING_ATTACHMENTS_H_

#include <unordered_map>
#include <vector>

#include "kdx/hostrt.h"

namespace kdx::engc {

class Attachments {
 public:
  Attachments() = default;
  Attachments(const Attachments&) = delete;
  Attachments& operator=(const Attachments&) = delete;
  ~Attachments();

  // Takes over `strings` for `buffer`, after any it already holds.
  void Attach(const void* buffer, std::vector<HSTR>* strings);
  // Frees what was attached to `buffer`.
  void Release(const void* buffer);

 private:
  std::unordered_map<const void*, std::vector<HSTR>> by_buffer_;
};

}  // namespace kdx::engc

#endif  // KDX_ADDRDEMO_BINDING_ATTACHMENTS_H_
