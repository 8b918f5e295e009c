// KdxEncode and KdxDecode: the record engines with a format of the caller's, the record as a
// host string of the record bytes alone.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/api/api.h"
#include "engine/api/host_args.h"
#include "engine/api/shield.h"
#include "engine/record/record_codec.h"
#include "engine/record/record_codes.h"

KDX_NAMESPACE_BEGIN

namespace {

// KST_BAD_FORMAT for no format, an empty one or one too long.
Status FormatText(const HSTR* format, std::string_view* text) {
  if (Status s = ReadInput(format, text); !s.ok()) return s;
  if (text->empty() || text->size() > kMaxFormatText) return Status(KST_BAD_FORMAT);
  return kOk;
}

Status EncodeToHost(void* structure, std::string_view format, HSTR* record) {
  RecordEncoder encoder(structure, format);
  if (Status s = encoder.Measure(); !s.ok()) return s;
  if (encoder.size() == 0) return kOk;  // no fields: the record keeps what it held
  // Written straight into the new host string: no copy of the record on the way.
  const HSTR fresh = HostStrAlloc(nullptr, static_cast<uint32_t>(encoder.size()));
  if (fresh == 0) return Status(KST_OUT_OF_MEMORY);
  if (Status s = encoder.Write(HostStrData(fresh)); !s.ok()) {
    HostStrFree(fresh);
    return s;
  }
  HostStrFree(*record);
  *record = fresh;
  return kOk;
}

}  // namespace

namespace api {

int16_t Encode(void* structure, const HSTR* format, HSTR* record) {
  return Shield([&] {
    std::string_view text;
    if (Status s = FormatText(format, &text); !s.ok()) return s;
    if (record == nullptr) {
      return Status(kBuild16 ? int{kNoRecordReference} : int{KST_BAD_PARAMETER_VALUE});
    }
    return EncodeToHost(structure, text, record);
  });
}

int16_t Decode(const HSTR* record, const HSTR* format, void* structure) {
  return Shield([&] {
    std::string_view text, record_text;
    if (Status s = FormatText(format, &text); !s.ok()) return s;
    if (record == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
    if (Status s = ReadInput(record, &record_text); !s.ok()) return s;
    // Decoding releases the strings the structure held, and the record or the format may be
    // one of them: both are copied first.
    std::array<char, kMaxFormatText> format_copy;
    text.copy(format_copy.data(), text.size());
    const std::string bytes(record_text);
    const Status s =
        DecodeRecord(bytes, std::string_view(format_copy.data(), text.size()), structure);
    return s.code() == kRecordCut ? Status(KST_BAD_PARAMETER_VALUE) : s;
  });
}

}  // namespace api

KDX_NAMESPACE_END
