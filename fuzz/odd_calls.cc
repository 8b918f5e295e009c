/*
 * Makes engine calls with arguments drawn from the fuzz input, some usable and some not. Call
 * picks the entry point; the Ref helpers and Block use up input bytes and return null, pointers
 * into small rotating arrays, or fresh host blocks, which Release cleans up at the end of Call.
 * Successful calls that change handles or datasets are noted in the SequenceState shared with the
 * caller.
 */
#include "fuzz/odd_calls.h"

#include <cstring>

#include "engine/api/api.h"
#include "engine/base/build.h"
#include "kdx/status.h"

namespace kdx::fuzz {

OddCalls::OddCalls(SequenceState* state) : state_(*state) {
  // Allocating and freeing at once yields a reference that was valid once, for String to hand out.
  const HSTR freed = HostStrAlloc("gone", 4);
  HostStrFree(freed);
  freed_ = freed;
}

OddCalls::~OddCalls() {
  for (void* block : blocks_) HostBlockFree(block);
}

int16_t OddCalls::Number() {
  static constexpr int16_t kValues[] = {0,      1,      2,      3,      4,      8,      -1,
                                        255,    256,    0x0042, 0x1000, 0x2002, 0x2004, 0x4000,
                                        0x4001, 0x4002, -32767, 32767,  -32768};
  const uint8_t pick = in_->Byte();
  // The lower half of the byte range picks from the 19 listed values, so 25 gives index 6, which
  // is -1; 128 and up read two more bytes for a free value.
  if (pick < 128) return kValues[pick % std::size(kValues)];
  return static_cast<int16_t>(in_->U16());
}
int16_t* OddCalls::NumberRef() {
  // The number is drawn and stored even when the result will be null. Eight entries keep the
  // arguments of one call apart, as the most a call takes is four, in Create.
  numbers_[next_number_ % numbers_.size()] = Number();
  int16_t* ref = &numbers_[next_number_++ % numbers_.size()];
  return in_->Byte() % 8 == 0 ? nullptr : ref;
}
HostHandle* OddCalls::HandleRef() {
  HostHandle& slot = handle_args_[next_handle_++ % handle_args_.size()];
  switch (in_->Byte() % 8) {
    case 0:
      return nullptr;
    case 1:
      slot = 0;
      break;
    case 2:
      slot = static_cast<HostHandle>(in_->U32());
      break;
    case 3:
      slot = closed_;
      break;
    default:
      // Remainders 4 to 7 land here. The handle is copied, so a write through the returned pointer
      // does not reach the slot in the state.
      slot = state_.slots[in_->Byte() % state_.slots.size()].handle;
      break;
  }
  return &slot;
}
HSTR OddCalls::String() {
  switch (in_->Byte() % 10) {
    case 0:
      return 0;
    case 1:
      return freed_;
    case 2:
      return static_cast<HSTR>(in_->U32());
    case 3:
      return state_.strings.Make(
          state_.paths[in_->Byte() % 2]);  // a copy: a call may replace its string
    case 4:
      return state_.strings.Make(kLayouts[in_->Byte() % kLayouts.size()].descriptor);
    default: {
      // No '/': a name made of the input's bytes stays in the scratch folder.
      std::string text(in_->Bytes(in_->Byte() % 48));
      for (char& c : text) c = c == '/' ? '_' : c;
      return state_.strings.Make(text);
    }
  }
}
HSTR* OddCalls::StringRef() {
  // Entries start at 0 and Release resets them after each call. No case draws more than three
  // strings this way, so an entry still in use is not overwritten.
  HSTR& slot = string_args_[next_string_++ % string_args_.size()];
  slot = String();
  return in_->Byte() % 8 == 0 ? nullptr : &slot;
}
// A host block of any size whose bytes come from the input; it may hold string references.
void* OddCalls::Block() {
  if (in_->Byte() % 8 == 0) return nullptr;
  const size_t size = sizeof(HSTR) + in_->Byte() % 120;
  auto* block = static_cast<uint8_t*>(HostBlockAlloc(size));
  blocks_.push_back(block);
  const std::string_view bytes = in_->Bytes(size);
  std::memcpy(block, bytes.data(), bytes.size());
  if (in_->Byte() % 2 == 0) {
    const HSTR s = String();
    // The offset runs from 0 to size minus one reference, so the string fits whole; it may be
    // unaligned, hence memcpy.
    std::memcpy(block + (in_->Byte() % (size - sizeof(HSTR) + 1)), &s, sizeof s);
  }
  return block;
}
// What the call handed back: output strings and strings stored into the blocks.
void OddCalls::Release() {
  for (void* block : blocks_) {
    size_t size = 0;
    const void* base = nullptr;
    // Strings are found by reading the block, so this scan has to come before HostBlockFree.
    if (HostBlockQuery(block, &base, &size) != 0) ReleaseStringsIn(block, size, state_.strings);
    HostBlockFree(block);
  }
  blocks_.clear();
  for (HSTR& s : string_args_) {
    // Strings in the set are freed with it and freed_ is already gone, so both are passed over.
    // The entry is then zeroed, or the next Release would free it again if no call had reused it.
    if (!state_.strings.Owns(s) && s != freed_) HostStrFree(s);
    s = 0;
  }
}

void OddCalls::Call(uint8_t which, Input* in) {
  in_ = in;
  switch (which) {
    case 0: {
      HostHandle opened = 0;
      HSTR path = state_.strings.Make(state_.paths[in_->Byte() % 2]);
      HSTR* name = in_->Byte() % 4 == 0 ? StringRef() : &path;
      if (api::Open(name, NumberRef(), NumberRef(), &opened) == KST_OK) {
        // The slot is tied to no dataset (-1), as the name may be an odd one; RawEntryCall then
        // marks both datasets as written.
        state_.slots[in_->Byte() % state_.slots.size()] = {opened, -1, -1};
      }
      break;
    }
    case 1: {
      HostHandle* handle = HandleRef();
      // Copied first, so the search for matching slots does not depend on what Close leaves in
      // *handle.
      const HostHandle was = handle == nullptr ? 0 : *handle;
      if (api::Close(handle) == KST_OK && was != 0) {
        closed_ = was;
        for (Slot& slot : state_.slots) {
          if (slot.handle == was) slot = {};  // its number may come back with another open
        }
      }
      break;
    }
    case 2:
    case 3:
    case 4:
      (void)api::Get(HandleRef(), NumberRef(), NumberRef(), StringRef(), StringRef(), StringRef(),
                     Block());
      break;
    case 5:
    case 6:
      if (api::Put(HandleRef(), StringRef(), Block(), NumberRef()) == KST_OK) {
        state_.ForgetRecords();
      }
      break;
    case 7:
      if (api::Delete(HandleRef(), StringRef()) == KST_OK) state_.ForgetRecords();
      break;
    case 8:
      (void)api::Bof(HandleRef(), NumberRef());
      (void)api::Eof(HandleRef(), NumberRef());
      break;
    case 9:
      (void)api::WriteNote(HandleRef(), StringRef(), StringRef());
      break;
    case 10:
      (void)api::ReadNote(HandleRef(), StringRef(), StringRef());
      break;
    case 11:
      (void)api::Flush(HandleRef());
      (void)api::Info(HandleRef(), Block());
      break;
    case 12:
      (void)api::Encode(Block(), StringRef(), StringRef());
      break;
    case 13:
      (void)api::Decode(StringRef(), StringRef(), Block());
      break;
    case 14:
      (void)api::Lock(HandleRef(), StringRef());
      (void)api::Hash(HandleRef(), StringRef());
      break;
    case 15:
      (void)api::Unlock(HandleRef(), StringRef());
      break;
    case 16:
      (void)api::FetchField(HandleRef(), StringRef(), StringRef(), NumberRef(), StringRef(),
                            Block());
      break;
    case 17:
      (void)api::StoreField(HandleRef(), StringRef(), StringRef(), NumberRef(), StringRef(),
                            Block());
      break;
    case 18: {
      // Gives -4 to 4: a byte of 0 becomes -4 and a byte of 8 becomes 4.
      int32_t count = static_cast<int32_t>(in_->Byte() % 9) - 4;
      const int16_t no_yield = 1;
      (void)api::MovePtr(HandleRef(), NumberRef(), in_->Byte() % 8 == 0 ? nullptr : &count,
                         &no_yield);
      (void)api::Cancel(HandleRef());
      break;
    }
    case 19: {
      HSTR other = state_.strings.Make(ScratchPath("SEQC"));
      if (api::Create(in_->Byte() % 2 == 0 ? &other : StringRef(), NumberRef(), NumberRef(),
                      NumberRef(), NumberRef(), StringRef()) == KST_OK) {
        state_.ForgetRecords();  // it may have made one of the sequence's datasets anew
      }
      (void)api::Kill(&other);
      break;
    }
    case 20:
      if (api::Kill(StringRef()) == KST_OK) state_.ForgetRecords();
      break;
    case 21: {
      (void)api::Val(StringRef(), StringRef(), NumberRef());
      // The string is not checked for which dataset it named, so both are marked.
      if (api::Fix(StringRef(), NumberRef()) == KST_OK) state_.repaired = {true, true};
      break;
    }
  }
  Release();
}

}  // namespace kdx::fuzz
