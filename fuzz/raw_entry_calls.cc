#include "fuzz/raw_entry_calls.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/api/api.h"
#include "engine/base/build.h"
#include "kdx/status.h"

namespace kdx::fuzz {
namespace {

// A whole index key, zero-terminated: mostly a record's (tag 0xFE and a key of the small key
// space), else a secondary entry's tag, or the input's bytes.
std::string IndexKey(Input* in) {
  const uint8_t pick = in->Byte();
  if (pick >= 240) return std::string(in->Bytes(in->Byte()));  // a zero byte ends it early
  char text[8];
  std::snprintf(text, sizeof text, "K%03d", in->Byte() % 224);
  const char tag = pick < 160 ? '\xFE' : static_cast<char>(0x61 + pick % 9);
  return tag + std::string(text);
}

// A record block (a 16-bit length, then the bytes), null now and then, or a length word that
// runs past the block.
void* RecordBlock(Input* in) {
  const uint8_t pick = in->Byte();
  if (pick % 16 == 0) return nullptr;
  const std::string record(in->Bytes(in->Byte()));
  const size_t length = pick % 16 == 1 ? record.size() + 40 : record.size();
  auto* block = static_cast<uint8_t*>(HostBlockAlloc(2 + record.size()));
  block[0] = static_cast<uint8_t>(length & 0xFF);
  block[1] = static_cast<uint8_t>(length >> 8);
  std::memcpy(block + 2, record.data(), record.size());
  return block;
}

}  // namespace

void RawEntryCall(Input* in, SequenceState* state) {
  Slot& slot = state->slots[in->Byte() % state->slots.size()];
  const HostHandle* handle = &slot.handle;
  char key_buffer[256];
  void* block = nullptr;
  int16_t status = KST_OK;
  bool writes = false;
  switch (in->Byte() % 9) {
    case 0:
      status = api::RawRead(handle, IndexKey(in).c_str(), &block);
      break;
    case 1:
      status = api::RawNext(handle, key_buffer, &block);
      break;
    case 2:
      status = api::RawPrev(handle, key_buffer, &block);
      break;
    case 3:
      status = api::RawCurrent(handle, key_buffer, &block);
      break;
    case 4: {
      const std::string key = IndexKey(in);
      void* record = RecordBlock(in);
      const int16_t mode = static_cast<int16_t>(in->Byte() % 4);  // 3 is refused
      status = api::RawPut(handle, key.c_str(), &record, &mode);
      HostBlockFree(record);
      writes = true;
      break;
    }
    case 5:
      status = api::RawDelete(handle, IndexKey(in).c_str());
      writes = true;
      break;
    case 6:
      status = api::RawFirst(handle);
      break;
    case 7:
      status = api::RawEnd(handle);
      break;
    default: {
      int16_t extended = 0;
      (void)api::ExtendedError(handle, &extended);
      (void)api::ExtendedErrorValue(in->Byte() % 2 == 0 ? nullptr : &extended);
      break;
    }
  }
  HostBlockFree(block);
  if (writes && status == KST_OK) {
    if (slot.dataset < 0) {
      state->raw_written = {true, true};
    } else {
      state->raw_written[static_cast<size_t>(slot.dataset)] = true;
    }
  }
}

}  // namespace kdx::fuzz
