// Packing a whole host structure into a store and unpacking it again.
//
// A host structure is packed: each piece's elements follow one another with no padding (numbers
// as the host holds them, `$*n` as n blank-padded bytes, `$` as a 4-byte host string reference).
// Its end is the end of the host memory block that holds its start, and no member is read or
// written unless it lies wholly inside that block.
#include <cstring>
#include <memory>
#include <new>

#include "kdx/strkit16.h"
#include "strkit/host_text.h"
#include "strkit/item_format.h"

namespace kdx::strkit {
namespace {

constexpr char kBlank = ' ';

// The bytes a host structure may use from its start to the end of its block; 0 when the block
// cannot be found or has no room.
size_t RecordExtent(const void* record) {
  const void* base = nullptr;
  size_t size = 0;
  if (record == nullptr || HostBlockQuery(record, &base, &size) == 0) return 0;
  const uintptr_t start = reinterpret_cast<uintptr_t>(record);
  const uintptr_t low = reinterpret_cast<uintptr_t>(base);
  if (start < low || start - low >= size) return 0;
  return size - (start - low);
}

// A private copy of the format, cut at a zero byte: strings the call creates or frees must not
// move or free the format under the walk. Empty when the format is not 1 to 255 bytes long.
class FormatCopy {
 public:
  explicit FormatCopy(const HSTR* format) {
    const std::string_view bytes = TextArg(format).View();
    if (bytes.empty() || bytes.size() > kMaxRecordFormat) return;
    std::memcpy(bytes_, bytes.data(), bytes.size());
    usable_ = true;
    text_ = CutAtZero(std::string_view(bytes_, bytes.size()));
  }
  [[nodiscard]] bool usable() const { return usable_; }
  [[nodiscard]] std::string_view text() const { return text_; }

 private:
  char bytes_[kMaxRecordFormat];
  bool usable_ = false;
  std::string_view text_;
};

// A format walked over a host structure run by run: where each run's members start and how
// much of the block is left from there.
class RecordWalk {
 public:
  RecordWalk(std::string_view format, size_t extent) : reader_(format), extent_(extent) {}

  [[nodiscard]] FormatReader::Step Next() {
    offset_ = AddCapped(offset_, run_bytes_);
    const FormatReader::Step step = reader_.Next(&run_);
    run_bytes_ = step == FormatReader::Step::kRun ? run_.items() * run_.host_bytes() : 0;
    return step;
  }
  [[nodiscard]] const Run& run() const { return run_; }
  [[nodiscard]] size_t offset() const { return offset_ < extent_ ? offset_ : extent_; }
  [[nodiscard]] uint64_t room() const { return offset_ < extent_ ? extent_ - offset_ : 0; }
  [[nodiscard]] bool run_fits() const { return run_bytes_ <= room(); }

 private:
  FormatReader reader_;
  size_t extent_;
  Run run_;
  uint64_t offset_ = 0;
  uint64_t run_bytes_ = 0;
};

size_t TrimmedLength(const char* text, size_t width) {
  while (width != 0 && text[width - 1] == kBlank) --width;
  return width;
}

// Adds the store bytes of one run's members to `total`; false for an invalid reference.
bool MeasureMembers(const Run& run, const char* members, uint64_t* total) {
  if (!run.is_string()) {
    *total = AddCapped(*total, run.items() * run.size);
  } else if (run.fixed && run.width == 0) {
    *total = AddCapped(*total, run.items() * 2);
  } else {
    for (uint64_t i = 0; i < run.items(); ++i) {
      const char* member = members + i * run.host_bytes();
      size_t length = 0;
      if (run.fixed) {
        length = TrimmedLength(member, run.width);
      } else if (const HSTR ref = LoadRef(member); ref != 0) {
        if (HostStrIsValid(ref) == 0) return false;
        length = HostStrLen(ref);
      }
      *total = AddCapped(*total, 2 + length);
    }
  }
  return true;
}

void PackMembers(const Run& run, const char* members, Writer& out) {
  if (!run.is_string()) {
    out.Put(std::string_view(members, run.items() * run.size));
    return;
  }
  for (uint64_t i = 0; i < run.items() && out.Room() != 0; ++i) {
    const char* member = members + i * run.host_bytes();
    const std::string_view text = run.fixed
                                      ? std::string_view(member, TrimmedLength(member, run.width))
                                      : ReadText(LoadRef(member));
    out.PutLength(text.size());
    out.Put(text);
  }
}

// Unpacks the store from `*at` into one run's members, element by element. Returns the code
// that ends the walk, or kDone to go on.
int16_t UnpackMembers(const Run& run, char* members, uint64_t room, std::string_view store,
                      size_t* at) {
  const uint64_t member_bytes = run.host_bytes();
  for (uint64_t i = 0; i < run.items(); ++i) {
    if ((i + 1) * member_bytes > room) return kFormatError;
    char* member = members + i * member_bytes;
    const size_t left = store.size() - *at;
    const char* from = store.data() + *at;
    if (!run.is_string()) {
      if (left < run.size) return kWrongType;
      std::memcpy(member, from, run.size);
      *at += run.size;
      continue;
    }
    const int16_t short_code = run.fixed ? kWrongType : kNoString;
    if (run.fixed) std::memset(member, kBlank, run.width);
    if (left < 2) return short_code;
    const size_t length = ReadWord(from);
    if (length > left - 2 || (run.fixed && length > run.width)) return short_code;
    if (run.fixed) {
      std::memcpy(member, from + 2, length);
    } else {
      const HSTR old = LoadRef(member);
      StoreRef(member, 0);
      if (old != 0 && HostStrIsValid(old) == 0) return kFormatError;
      HostStrFree(old);
      if (length != 0) {
        const HSTR text = HostStrAlloc(from + 2, static_cast<uint32_t>(length));
        if (text == 0) return kNoString;
        StoreRef(member, text);
      }
    }
    *at += 2 + length;
  }
  return kDone;
}

}  // namespace
}  // namespace kdx::strkit

using namespace kdx::strkit;

extern "C" {

int16_t SS_STOREALL(const void* record, const HSTR* format_ref, HSTR* store) {
  const FormatCopy format(format_ref);
  if (!format.usable()) return kFormatError;
  const size_t extent = RecordExtent(record);
  if (extent == 0) return kNoString;
  const char* bytes = static_cast<const char*>(record);

  uint64_t total = 0;
  RecordWalk measure(format.text(), extent);
  for (;;) {
    const FormatReader::Step step = measure.Next();
    if (step == FormatReader::Step::kEnd) break;
    if (step == FormatReader::Step::kBreak || !measure.run_fits()) return kFormatError;
    if (!MeasureMembers(measure.run(), bytes + measure.offset(), &total)) return kFormatError;
  }
  if (total == 0) return kDone;
  if (total > kMaxString || !IsAssignable(store)) return kNoString;

  const HSTR packed = MakeString(total, [&](Writer& out) {
    RecordWalk pack(format.text(), extent);
    while (pack.Next() == FormatReader::Step::kRun)
      PackMembers(pack.run(), bytes + pack.offset(), out);
  });
  if (packed == 0) return kNoString;
  Assign(store, packed);
  return kDone;
}

int16_t SS_FETCHALL(const HSTR* store_ref, const HSTR* format_ref, void* record) {
  const FormatCopy format(format_ref);
  if (!format.usable()) return kFormatError;
  // A private copy: releasing and creating member strings must not touch the bytes being read.
  const std::string_view held = TextArg(store_ref).View();
  std::unique_ptr<char[]> copy(new (std::nothrow) char[held.size() + 1]);
  if (!copy) return kNoString;
  if (!held.empty()) std::memcpy(copy.get(), held.data(), held.size());
  const std::string_view store(copy.get(), held.size());
  const size_t extent = RecordExtent(record);
  if (extent == 0) return kNoString;

  char* bytes = static_cast<char*>(record);
  RecordWalk walk(format.text(), extent);
  size_t at = 0;
  for (;;) {
    if (at == store.size()) return kDone;
    const FormatReader::Step step = walk.Next();
    if (step == FormatReader::Step::kEnd) return kDone;
    if (step == FormatReader::Step::kBreak) return kFormatError;
    const int16_t code = UnpackMembers(walk.run(), bytes + walk.offset(), walk.room(), store, &at);
    if (code != kDone) return code;
  }
}

}  // extern "C"
