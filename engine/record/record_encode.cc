// Encode in two passes over one walk: the first sums the record's size and checks every member,
// the second writes into a buffer of exactly that size.
#include <cstring>
#include <string>
#include <utility>

#include "engine/base/input_text.h"
#include "engine/base/little_endian.h"
#include "engine/record/record_codec.h"
#include "engine/record/record_codes.h"
#include "engine/record/structure_walk.h"

KDX_NAMESPACE_BEGIN

namespace {

std::string_view Trimmed(const uint8_t* member, uint64_t width) {
  size_t length = static_cast<size_t>(width);
  while (length > 0 && member[length - 1] == kBlank) --length;
  return std::string_view(reinterpret_cast<const char*>(member), length);
}

// The text of a string member; false for a reference that is not 0 and not a live string.
bool MemberText(const uint8_t* member, std::string_view* text) {
  const HSTR value = ReadHostString(member);
  return ReadInput(&value, text).ok();
}

class SizeSink {
 public:
  Status Bytes(const uint8_t*, uint64_t size) { return Add(size); }
  Status String(std::string_view text) { return Add(2 + static_cast<uint64_t>(text.size())); }
  [[nodiscard]] uint64_t total() const { return total_; }

 private:
  // Stopping at the limit bounds the pass, however long a run of strings the format declares.
  Status Add(uint64_t size) {
    total_ += size;  // no wrap: every part lies inside a memory block
    return total_ <= kMaxEncodedRecord ? kOk : Status(KST_BAD_FORMAT);
  }
  uint64_t total_ = 0;
};

class WriteSink {
 public:
  WriteSink(char* out, size_t size) : out_(out), left_(size) {}
  Status Bytes(const uint8_t* bytes, uint64_t size) {
    if (size > left_) return Status(KST_BAD_FORMAT);
    Put(bytes, static_cast<size_t>(size));
    return kOk;
  }
  Status String(std::string_view text) {
    if (text.size() + 2 > left_) return Status(KST_BAD_FORMAT);
    uint8_t length[2];
    le::Put16(length, static_cast<uint16_t>(text.size()));  // at most 65498: the record's limit
    Put(length, 2);
    Put(text.data(), text.size());
    return kOk;
  }
  [[nodiscard]] bool full() const { return left_ == 0; }

 private:
  void Put(const void* bytes, size_t size) {
    if (size == 0) return;
    std::memcpy(out_, bytes, size);
    out_ += size;
    left_ -= size;
  }
  char* out_;
  size_t left_;
};

template <typename Sink>
class EncodeVisitor {
 public:
  explicit EncodeVisitor(Sink& sink) : sink_(sink) {}

  [[nodiscard]] bool Finished() const { return false; }

  Status Run(const DescriptorRun& run, HostCursor& host) {
    host.PlaceRun(run);
    if (!run.is_string()) {
      const uint64_t size = HostRunSize(run);
      const uint8_t* block = host.Take(size);
      return block == nullptr ? Status(KST_BAD_FORMAT) : sink_.Bytes(block, size);
    }
    const uint64_t member_size = HostMemberSize(run);
    for (uint64_t i = 0; i < run.count; ++i) {
      const uint8_t* member = host.Take(member_size);
      if (member == nullptr) return Status(KST_BAD_FORMAT);
      std::string_view text;
      if (run.fixed_width) {
        text = Trimmed(member, run.width);
      } else if (!MemberText(member, &text)) {
        return Status(KST_BAD_FORMAT);
      }
      if (Status s = sink_.String(text); !s.ok()) return s;
    }
    return kOk;
  }

 private:
  Sink& sink_;
};

constexpr WalkOptions kEncodeOptions{.accept_skip_mark = !kBuild16};

}  // namespace

RecordEncoder::RecordEncoder(const void* structure, std::string_view format)
    : host_(const_cast<void*>(structure)), format_(format) {}  // encode only reads

Status RecordEncoder::Measure() {
  SizeSink sink;
  EncodeVisitor<SizeSink> visitor(sink);
  host_.Rewind();
  const Status s = WalkStructure(format_, kEncodeOptions, host_, visitor);
  size_ = s.ok() ? static_cast<size_t>(sink.total()) : 0;
  return s;
}

Status RecordEncoder::Write(char* out) {
  WriteSink sink(out, size_);
  EncodeVisitor<WriteSink> visitor(sink);
  host_.Rewind();
  const Status s = WalkStructure(format_, kEncodeOptions, host_, visitor);
  if (!s.ok()) return s;
  return sink.full() ? kOk : Status(KST_BAD_FORMAT);
}

Status EncodeRecord(const void* structure, std::string_view format, std::string* record) {
  RecordEncoder encoder(structure, format);
  if (Status s = encoder.Measure(); !s.ok()) return s;
  std::string bytes(encoder.size(), '\0');
  if (Status s = encoder.Write(bytes.data()); !s.ok()) return s;
  *record = std::move(bytes);
  return kOk;
}

KDX_NAMESPACE_END
