// KdxBOF and KdxEOF: a key's position before its first or after its last key.
#include "engine/api/api.h"
#include "engine/api/shield.h"
#include "engine/dataset/call_frame.h"
#include "engine/keys/entry_search.h"
#include "engine/keys/slot_steps.h"
#include "engine/storage/group_layer.h"

KDX_NAMESPACE_BEGIN

namespace {

// 254 bytes of 0xFF sort after every key of a slot.
constexpr size_t kAfterEveryKey = 254;

Status PlaceSlot(const HostHandle* handle, const int16_t* index, bool at_end) {
  KeySlot* slot = nullptr;
  CallFrame call(handle, kPositionRead, {index, &slot});
  if (!call.status().ok()) return call.Finish(call.status());
  SetSlotText(&slot->cursor_key, at_end ? std::string(kAfterEveryKey, '\xFF') : std::string());
  // A group-layer failure here is met again by the next call, which reports it.
  (void)Locate(call.context(), SlotIndexKey(slot->cursor_key));
  return call.Finish(kOk);
}

}  // namespace

namespace api {

int16_t Bof(const HostHandle* handle, const int16_t* key_index) {
  return Shield([&] { return PlaceSlot(handle, key_index, false); });
}

int16_t Eof(const HostHandle* handle, const int16_t* key_index) {
  return Shield([&] { return PlaceSlot(handle, key_index, true); });
}

}  // namespace api

KDX_NAMESPACE_END
