// KdxGet: a record by a key, or the next, previous or current one of a key, with the keys and
// the record as the mode asks.
#include <cstring>
#include <string>

#include "engine/api/api.h"
#include "engine/api/get_mode.h"
#include "engine/api/host_args.h"
#include "engine/api/key_argument.h"
#include "engine/api/shield.h"
#include "engine/dataset/call_frame.h"
#include "engine/keys/read_record.h"
#include "engine/keys/slot_steps.h"
#include "engine/lock/lock_file.h"
#include "engine/record/record_codec.h"
#include "engine/storage/group_layer.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr int16_t kRecordMissing = 345;
constexpr int16_t kRecordWithoutData = 765;
constexpr int16_t kNoKeyOutForStep = 3030;
constexpr int16_t kNoKeyOutForSeek = 3031;
constexpr int16_t kNoPrimaryOut = 3032;

struct Outputs {
  HSTR* key_out;
  HSTR* primary_out;
  void* data;
};

// An output string the host did not pass: the 16-bit build names which; the 32-bit build leaves
// it unset.
Status SetOutput(HSTR* variable, std::string_view text, int16_t missing16) {
  if (variable == nullptr) return kBuild16 ? Status(missing16) : kOk;
  return AssignString(variable, text);
}

// Raw data into the host string: the 32-bit build copies into a string long enough and keeps
// its length; the 16-bit build always sets exactly the record's bytes.
Status SetRawData(HSTR* variable, std::string_view record) {
  if (variable == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  if constexpr (kBuild16) {
    if (*variable != 0 && !HostStrIsValid(*variable)) return Status(KST_BAD_FORMAT);
    return AssignString(variable, record);
  } else {
    if (HostStrIsValid(*variable) && HostStrLen(*variable) >= record.size()) {
      std::memcpy(HostStrData(*variable), record.data(), record.size());
      return kOk;
    }
    return AssignString(variable, record);
  }
}

Status ReturnRecord(DatasetContext& c, const int16_t* index, std::string_view primary,
                    Returned returned, void* data) {
  std::string index_key(1, static_cast<char>(kPrimaryTag));
  index_key.append(primary);
  std::string record;
  Status s = ReadRecord(c, index_key, &record);
  if (s.code() == KST_NOT_FOUND && *index != 0) return Status(kRecordMissing);
  if (!s.ok()) return s;
  if (returned == Returned::kDecoded) return DecodeRecord(record, c.fields.descriptor, data);
  if (record.empty()) return Status(kRecordWithoutData);
  return SetRawData(static_cast<HSTR*>(data), record);
}

Status GetRecord(DatasetContext& c, KeySlot& slot, const int16_t* index, const GetMode& mode,
                 const HSTR* key_in, const Outputs& out) {
  KeyArgument argument;
  if (Status s = argument.Read(key_in); !s.ok()) return s;
  const std::string_view wanted = argument.normal();

  SlotHit hit;
  Status s;
  switch (mode.go) {
    case Go::kSeek:
      s = SeekKey(c, slot, wanted, &hit);
      break;
    case Go::kNext:
      s = StepNext(c, slot, &hit);
      break;
    case Go::kPrevious:
      s = StepPrev(c, slot, &hit);
      break;
    case Go::kCurrent:
      s = StepCurrent(c, slot, &hit);
      break;
  }
  if (!s.ok()) return s;
  if (mode.go != Go::kSeek) {
    s = SetOutput(out.key_out, hit.key, kNoKeyOutForStep);
    if (!s.ok()) return s;
    if (!ConditionHolds(mode.condition, hit.key, wanted)) return Status(KST_NOT_FOUND);
  } else {
    s = SetOutput(out.key_out, wanted, kNoKeyOutForSeek);
    if (!s.ok()) return s;
  }
  s = SetOutput(out.primary_out, hit.primary, kNoPrimaryOut);
  if (!s.ok() || mode.returned == Returned::kKeysOnly) return s;
  return ReturnRecord(c, index, hit.primary, mode.returned, out.data);
}

// The 16-bit bit-15 read holds the map lock for the whole call in a shared dataset; the 32-bit
// bit 15 skips the freshness check. Every other get checks it, raw and keys-only ones too: with a
// stale map or group a walk would pass over records another program stored.
const CallRules& GetRules(const GetMode& mode) {
  if (kBuild16 && mode.bit15) return kLockedRecordRead;
  return mode.bit15 ? kPositionRead : kRecordRead;
}

Status Get(const HostHandle* handle, const int16_t* index, const int16_t* mode_value,
           const HSTR* key_in, const Outputs& out) {
  GetMode mode;
  if (mode_value == nullptr || !ParseGetMode(*mode_value, &mode)) {
    return Status(KST_BAD_PARAMETER_VALUE);
  }
  KeySlot* slot = nullptr;
  CallFrame call(handle, GetRules(mode), {index, &slot});
  if (!call.status().ok()) return call.Finish(call.status());
  return call.Finish(GetRecord(call.context(), *slot, index, mode, key_in, out));
}

}  // namespace

namespace api {

int16_t Get(const HostHandle* handle, const int16_t* key_index, const int16_t* mode, HSTR* key_in,
            HSTR* key_out, HSTR* primary_out, void* data) {
  return Shield([&] {
    return kdx::Get(handle, key_index, mode, key_in, {key_out, primary_out, data});
  });
}

}  // namespace api

KDX_NAMESPACE_END
