// KdxGet: a record by a key, or the next, previous or current one of a key, with the keys and
// the record as the mode asks.
#include <cstring>
#include <optional>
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

// What one try of a get read: its step or seek, and the record when the mode returns one. Only
// a settled try reaches the host's variables, so a try read again leaves nothing behind.
struct Reading {
  Status status;  // of the step or seek; nothing is delivered unless it is OK
  SlotHit hit;    // views the slot's cursor key
  Status record_status;
  std::string record;
};

Reading ReadForGet(DatasetContext& c, KeySlot& slot, const GetMode& mode, std::string_view wanted) {
  Reading r;
  switch (mode.go) {
    case Go::kSeek:
      r.status = SeekKey(c, slot, wanted, &r.hit);
      break;
    case Go::kNext:
      r.status = StepNext(c, slot, &r.hit);
      break;
    case Go::kPrevious:
      r.status = StepPrev(c, slot, &r.hit);
      break;
    case Go::kCurrent:
      r.status = StepCurrent(c, slot, &r.hit);
      break;
  }
  const bool holds = mode.go == Go::kSeek || ConditionHolds(mode.condition, r.hit.key, wanted);
  if (r.status.ok() && holds && mode.returned != Returned::kKeysOnly) {
    std::string index_key(1, static_cast<char>(kPrimaryTag));
    index_key.append(r.hit.primary);
    r.record_status = ReadRecord(c, index_key, &r.record);
  }
  return r;
}

Status Deliver(const DatasetContext& c, const Reading& r, const int16_t* index, const GetMode& mode,
               std::string_view wanted, const Outputs& out) {
  Status s;
  if (mode.go != Go::kSeek) {
    s = SetOutput(out.key_out, r.hit.key, kNoKeyOutForStep);
    if (!s.ok()) return s;
    if (!ConditionHolds(mode.condition, r.hit.key, wanted)) return Status(KST_NOT_FOUND);
  } else {
    s = SetOutput(out.key_out, wanted, kNoKeyOutForSeek);
    if (!s.ok()) return s;
  }
  s = SetOutput(out.primary_out, r.hit.primary, kNoPrimaryOut);
  if (!s.ok() || mode.returned == Returned::kKeysOnly) return s;
  if (r.record_status.code() == KST_NOT_FOUND && *index != 0) return Status(kRecordMissing);
  if (!r.record_status.ok()) return r.record_status;
  if (mode.returned == Returned::kDecoded) {
    return DecodeRecord(r.record, c.fields.descriptor, out.data);
  }
  if (r.record.empty()) return Status(kRecordWithoutData);
  return SetRawData(static_cast<HSTR*>(out.data), r.record);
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
  KeyArgument argument;
  if (Status s = argument.Read(key_in); !s.ok()) return call.Finish(s);
  const std::string_view wanted = argument.normal();
  // A try whose reads cannot be proven (only a shared open's can fail) runs again from the slot's
  // position before it: what a seek or step changes of the slot.
  struct Position {
    SlotKey cursor_key, new_key;
    uint16_t cursor_state;
  };
  std::optional<Position> start;
  if (call.context().shared) start = Position{slot->cursor_key, slot->new_key, slot->cursor_state};
  for (;;) {
    const Reading r = ReadForGet(call.context(), *slot, mode, wanted);
    if (call.Settled()) {
      if (!r.status.ok()) return call.Finish(r.status);
      return call.Finish(Deliver(call.context(), r, index, mode, wanted, out));
    }
    slot->cursor_key = start->cursor_key;
    slot->new_key = start->new_key;
    slot->cursor_state = start->cursor_state;
    if (!call.status().ok()) return call.Finish(call.status());
  }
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
