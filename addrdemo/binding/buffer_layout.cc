/*
 * Reduces a field descriptor to runs of equal fields, then walks those runs to convert records
 * between the caller's fixed buffer and the engine's packed bytes. Both conversions visit the
 * fields in descriptor order and move through the buffer by the run's size. Results are built in
 * local storage and handed over only on success, while strings made on the way are freed if a
 * conversion stops early.
 */
#include "addrdemo/binding/buffer_layout.h"

#include <algorithm>
#include <cstring>

#include "engine/base/little_endian.h"
#include "engine/record/descriptor_walk.h"
#include "engine/record/record_codes.h"

namespace kdx::engc {
namespace {

constexpr uint32_t kVariableSize = 6;  // 16-bit length + 4-byte host string reference

// Releases strings made for a conversion that did not complete.
class PendingStrings {
 public:
  ~PendingStrings() {
    for (HSTR s : strings_) HostStrFree(s);
  }
  void Add(HSTR s) { strings_.push_back(s); }
  void HandTo(std::vector<HSTR>* owner) {
    owner->insert(owner->end(), strings_.begin(), strings_.end());
    // The destructor would otherwise free strings that the owner now holds.
    strings_.clear();
  }

 private:
  std::vector<HSTR> strings_;
};

}  // namespace

Status BufferLayout::FromDescriptor(std::string_view descriptor, BufferLayout* layout) {
  BufferLayout result;
  DescriptorWalker walker(descriptor);
  DescriptorRun run;
  for (;;) {
    const WalkStep step = walker.NextRun(&run);
    if (step == WalkStep::kEnd) break;
    if (step == WalkStep::kFormatError) return Status(KST_BAD_FORMAT);
    Run r{Kind::kNumber, NumericSize(run.type), 0};
    if (run.is_string()) {
      r.kind = run.fixed_width ? Kind::kFixed : Kind::kVariable;
      // A fixed-width string has one byte beyond its width for a zero, so width 30 takes 31 bytes.
      // Capping the width before adding keeps a saturated value from wrapping to 0.
      r.size = run.fixed_width ? std::min<uint32_t>(run.width, kMaxBufferSize) + 1 : kVariableSize;
    }
    // Counts and widths saturate; bounding each before multiplying keeps the sum exact.
    if (run.count > kMaxBufferSize) return Status(KST_BAD_FORMAT);
    r.count = static_cast<uint32_t>(run.count);
    result.buffer_size_ += static_cast<size_t>(r.size) * r.count;
    if (result.buffer_size_ > kMaxBufferSize) return Status(KST_BAD_FORMAT);
    result.runs_.push_back(r);
  }
  *layout = std::move(result);
  return kOk;
}

Status BufferLayout::ToRecord(const uint8_t* buffer, std::string* record) const {
  std::string out;
  const uint8_t* at = buffer + kBufferHeader;
  const auto append = [&out](const void* bytes, size_t length) {
    out.append(static_cast<const char*>(bytes), length);
  };
  const auto append_length = [&out](size_t length) {
    uint8_t word[2];
    le::Put16(word, static_cast<uint16_t>(length));
    out.append(reinterpret_cast<const char*>(word), 2);
  };
  for (const Run& run : runs_) {
    for (uint32_t i = 0; i < run.count; ++i, at += run.size) {
      switch (run.kind) {
        case Kind::kNumber:
          append(at, run.size);
          break;
        case Kind::kFixed: {
          const void* zero = std::memchr(at, 0, run.size);
          // Without a zero the whole field counts, the extra byte included. A length byte followed
          // by 30 characters fills all 31 bytes this way.
          const size_t length = zero ? static_cast<const uint8_t*>(zero) - at : run.size;
          append_length(length);
          append(at, length);
          break;
        }
        case Kind::kVariable: {
          const HSTR text = le::Get32(at + 2);
          if (text != 0 && !HostStrIsValid(text)) return Status(KST_BAD_FORMAT);
          // Taking the smaller length keeps a length word larger than the string from reading past
          // its end.
          const size_t length = std::min<size_t>(le::Get16(at), HostStrLen(text));
          append_length(length);
          if (length > 0) append(HostStrData(text), length);
          break;
        }
      }
      if (out.size() > kMaxEncodedRecord) return Status(KST_BAD_FORMAT);
    }
  }
  *record = std::move(out);
  return kOk;
}

Status BufferLayout::ToBuffer(std::string_view record, uint8_t* buffer,
                              std::vector<HSTR>* attached) const {
  // The zeroed copy makes fields beyond the record's end read as empty, and keeps an error
  // half-way from touching the caller's buffer.
  std::vector<uint8_t> fields(buffer_size_ - kBufferHeader, 0);
  PendingStrings made;
  const auto* in = reinterpret_cast<const uint8_t*>(record.data());
  size_t left = record.size();
  uint8_t* at = fields.data();
  for (const Run& run : runs_) {
    for (uint32_t i = 0; i < run.count && left > 0; ++i, at += run.size) {
      if (run.kind == Kind::kNumber) {
        if (left < run.size) return Status(kRecordCut);
        std::memcpy(at, in, run.size);
        in += run.size;
        left -= run.size;
        continue;
      }
      if (left < 2) return Status(run.kind == Kind::kFixed ? kRecordCut : kNoLengthWord);
      const uint16_t length = le::Get16(in);
      in += 2;
      left -= 2;
      if (length > left) return Status(run.kind == Kind::kFixed ? kRecordCut : kStringPastEnd);
      if (run.kind == Kind::kFixed) {
        // A length equal to the field size is accepted and leaves no terminating zero, so readers
        // of the buffer must bound their scan.
        if (length > run.size) return Status(kRecordCut);
        std::memcpy(at, in, length);
      } else if (length > 0) {
        const HSTR text = HostStrAlloc(in, length);
        if (text == 0) return Status(KST_OUT_OF_MEMORY);
        made.Add(text);
        le::Put16(at, length);
        le::Put32(at + 2, text);
      }
      in += length;
      left -= length;
    }
  }
  if (left > 0) return Status(kRecordLeftOver);
  std::memcpy(buffer + kBufferHeader, fields.data(), fields.size());
  made.HandTo(attached);
  return kOk;
}

}  // namespace kdx::engc
