// The caller's record buffer laid out by a dataset's field descriptor, and the conversions
// between it and the engine's record bytes (numbers inline, every string as a 16-bit length and
// its bytes). The layout is the one kdx/kdxengc.h documents.
#ifndef KDX_ADDRDEMO_BINDING_BUFFER_LAYOUT_H_
#define KDX_ADDRDEMO_BINDING_BUFFER_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/status.h"
#include "kdx/hostrt.h"

namespace kdx::engc {

// The longest buffer a 16-bit record length can describe.
inline constexpr size_t kMaxBufferSize = 32767;
inline constexpr size_t kBufferHeader = 12;

class BufferLayout {
 public:
  // KST_BAD_FORMAT for a malformed descriptor or one whose buffer exceeds kMaxBufferSize.
  static Status FromDescriptor(std::string_view descriptor, BufferLayout* layout);

  // Bytes a buffer must hold, the binding's header included.
  [[nodiscard]] size_t buffer_size() const { return buffer_size_; }

  // The record bytes for a buffer of buffer_size() bytes. KST_BAD_FORMAT for a string reference
  // that is neither 0 nor a live host string, or a record over 65500 bytes.
  Status ToRecord(const uint8_t* buffer, std::string* record) const;

  // Fills a buffer of buffer_size() bytes from record bytes; fields the record ends before read
  // as empty. New host strings for variable strings are appended to *attached. On failure the
  // buffer is unchanged and nothing is attached: 501 (bytes left over), 502 (short number, short
  // or over-long fixed-width string), 503 (no length word), 504 (length past the end),
  // KST_OUT_OF_MEMORY.
  Status ToBuffer(std::string_view record, uint8_t* buffer, std::vector<HSTR>* attached) const;

 private:
  enum class Kind : uint8_t { kNumber, kFixed, kVariable };
  struct Run {
    Kind kind;
    uint32_t size;  // bytes one field takes in the buffer
    uint32_t count;
  };

  std::vector<Run> runs_;
  size_t buffer_size_ = kBufferHeader;
};

}  // namespace kdx::engc

#endif  // KDX_ADDRDEMO_BINDING_BUFFER_LAYOUT_H_
