// Fuzz target: sequences of engine calls with odd arguments. The fuzzer's bytes pick, call after
// call, the export and each argument: null pointers, handles that are open, closed, 0 or made up,
// strings that are none, freed, forged or made of the input's bytes, numbers at and beyond the
// limits, host blocks of any size and contents. Two datasets are made fresh for each input (one
// with the demonstration descriptor), and everything is closed and removed at the end.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/api.h"
#include "engine/base/build.h"
#include "engine/dataset/library_load.h"
#include "fuzz/fuzz_support.h"
#include "kdx/status.h"

namespace kdx::fuzz {
namespace {

// A call takes its op byte and as many argument bytes as it needs, so an input that reaches this
// bound leaves its tail unread.
constexpr int kMaxCalls = 64;
constexpr std::array<const char*, 4> kDescriptors = {
    "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$", "$", "X$*20,%,&,X$*8,#,$", "X$*2,$,!,@"};

// Plays one input as a sequence of calls: MakeDatasets opens the handles, Run makes the calls and
// End cleans up, in that order. The engine takes its arguments by pointer, so the helpers build
// them in member slots that stay valid during the call, and Release clears up after each one. Once
// the input is used up its bytes read as 0, and a 0 makes each pointer helper return null.
class Sequence {
 public:
  explicit Sequence(Input* in) : in_(*in) {
    // Allocated outside strings_, so that freed_ stays a stale reference which no set owns or
    // frees a second time.
    const HSTR freed = HostStrAlloc("gone", 4);
    HostStrFree(freed);
    freed_ = freed;
    paths_ = {ScratchPath("SEQA"), ScratchPath("SEQB")};
  }
  ~Sequence() {
    // One empties blocks_ through Release after its calls, so a finished run leaves nothing here.
    for (void* block : blocks_) HostBlockFree(block);
  }

  void MakeDatasets() {
    const int16_t key = 10, group = 1024, groups = 1, fifth = 0;
    for (size_t i = 0; i < paths_.size(); ++i) {
      HSTR name = strings_.Make(paths_[i]);
      // Adding i makes equal bytes choose different descriptors: two zero bytes give entries 0 and
      // 1, two threes give entries 3 and 0.
      HSTR descriptor = strings_.Make(kDescriptors[(in_.Byte() + i) % kDescriptors.size()]);
      (void)api::Create(&name, &key, &group, &groups, &fifth, &descriptor);
      // The two datasets are opened in different modes, so the same calls meet both. A create or
      // open that fails is no reason to stop; the sequence runs on with the handle it has.
      const int16_t cache = 0, mode = static_cast<int16_t>(i == 0 ? 1 : 3);
      (void)api::Open(&name, &cache, &mode, &handles_[i]);
    }
  }

  void Run() {
    for (int call = 0; call < kMaxCalls && !in_.empty(); ++call) One(in_.Byte());
  }

  // Closes what the input left open (the library's unload does the same) and removes the files.
  void End() {
    // Unloading comes first, so that handles still open are closed before their files go. SEQC is
    // the extra dataset of op 19.
    UnloadLibrary();
    for (const std::string& path : paths_) RemoveDatasetFiles(path);
    RemoveDatasetFiles(ScratchPath("SEQC"));
  }

 private:
  int16_t Number() {
    static constexpr int16_t kValues[] = {0,      1,      2,      3,      4,      8,      -1,
                                          255,    256,    0x0042, 0x1000, 0x2002, 0x2004, 0x4000,
                                          0x4001, 0x4002, -32767, 32767,  -32768};
    // Half of the first bytes pick a listed value, which a blind 16-bit number would seldom hit;
    // the other half read two more bytes for any number. Both 9 and 28 give 0x0042, as 28 % 19 is
    // 9.
    const uint8_t pick = in_.Byte();
    if (pick < 128) return kValues[pick % std::size(kValues)];
    return static_cast<int16_t>(in_.U16());
  }
  int16_t* NumberRef() {
    // Both lines use the same slot; only the second moves the ring on. The number is read before
    // the null choice, so its bytes are used up either way.
    numbers_[next_number_ % numbers_.size()] = Number();
    int16_t* ref = &numbers_[next_number_++ % numbers_.size()];
    return in_.Byte() % 8 == 0 ? nullptr : ref;
  }
  HostHandle* HandleRef() {
    // The engine gets a copy of the handle, so whatever a call writes there leaves handles_ as it
    // was. After a close, handles_ can therefore still supply the closed handle.
    HostHandle& slot = handle_args_[next_handle_++ % handle_args_.size()];
    switch (in_.Byte() % 8) {
      case 0:
        return nullptr;
      case 1:
        slot = 0;
        break;
      case 2:
        slot = static_cast<HostHandle>(in_.U32());
        break;
      case 3:
        slot = closed_;
        break;
      case 4:
        slot = handles_[1];
        break;
      // Picks 5 to 7 land here, so three in eight use the first dataset and more calls get past
      // the handle check.
      default:
        slot = handles_[0];
        break;
    }
    return &slot;
  }
  HSTR String() {
    switch (in_.Byte() % 10) {
      case 0:
        return 0;
      case 1:
        return freed_;
      case 2:
        return static_cast<HSTR>(in_.U32());
      case 3:
        return strings_.Make(paths_[in_.Byte() % 2]);  // a copy: a call may replace its string
      case 4:
        return strings_.Make(kDescriptors[in_.Byte() % kDescriptors.size()]);
      default: {
        // No '/': a name made of the input's bytes stays in the scratch folder.
        std::string text(in_.Bytes(in_.Byte() % 48));
        for (char& c : text) c = c == '/' ? '_' : c;
        return strings_.Make(text);
      }
    }
  }
  HSTR* StringRef() {
    HSTR& slot = string_args_[next_string_++ % string_args_.size()];
    // The slot's address goes to the engine, which may store an output string there; Release looks
    // at the slot afterwards.
    slot = String();
    return in_.Byte() % 8 == 0 ? nullptr : &slot;
  }
  // A host block of any size whose bytes come from the input; it may hold string references.
  void* Block() {
    if (in_.Byte() % 8 == 0) return nullptr;
    // Room for at least one string reference, which keeps the modulus for its offset below at 1 or
    // more.
    const size_t size = sizeof(HSTR) + in_.Byte() % 120;
    auto* block = static_cast<uint8_t*>(HostBlockAlloc(size));
    blocks_.push_back(block);
    // May be shorter than the block when the input runs out, so the copy goes by the length of the
    // view.
    const std::string_view bytes = in_.Bytes(size);
    std::memcpy(block, bytes.data(), bytes.size());
    if (in_.Byte() % 2 == 0) {
      const HSTR s = String();
      // Any offset that leaves room for the whole reference may come up, aligned or not, hence the
      // memcpy.
      std::memcpy(block + (in_.Byte() % (size - sizeof(HSTR) + 1)), &s, sizeof s);
    }
    return block;
  }
  // What the call handed back: output strings and strings stored into the blocks.
  void Release() {
    for (void* block : blocks_) {
      size_t size = 0;
      const void* base = nullptr;
      // Must come before the block is freed, as it reads the references out of the block. Strings
      // in strings_ are kept, since that set frees its own.
      if (HostBlockQuery(block, &base, &size) != 0) ReleaseStringsIn(block, size, strings_);
      HostBlockFree(block);
    }
    blocks_.clear();
    for (HSTR& s : string_args_) {
      // Inputs made by Make belong to strings_ and freed_ is already gone; what remains is output
      // of the engine or a made-up number. Zeroing the slot keeps the next call's Release from
      // freeing it again.
      if (!strings_.Owns(s) && s != freed_) HostStrFree(s);
      s = 0;
    }
  }

  void One(uint8_t op) {
    switch (op % 24) {
      case 0: {
        HostHandle opened = 0;
        HSTR path = strings_.Make(paths_[in_.Byte() % 2]);
        // Three times in four the real path is used, so that most opens get as far as the files.
        HSTR* name = in_.Byte() % 4 == 0 ? StringRef() : &path;
        if (api::Open(name, NumberRef(), NumberRef(), &opened) == KST_OK) {
          // The handle replaced here is not closed; if it is still open, that is left to
          // UnloadLibrary in End.
          handles_[in_.Byte() % 2] = opened;
        }
        break;
      }
      case 1: {
        HostHandle* handle = HandleRef();
        // Read before the call, which gets a pointer and may change the value. A successful close
        // makes it the closed handle that HandleRef hands out later.
        const HostHandle was = handle == nullptr ? 0 : *handle;
        if (api::Close(handle) == KST_OK && was != 0) closed_ = was;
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
        (void)api::Put(HandleRef(), StringRef(), Block(), NumberRef());
        break;
      case 7:
        (void)api::Delete(HandleRef(), StringRef());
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
        // Gives -4 to 4, so moves go both ways and include none: byte 0 gives -4, byte 13 gives 0.
        int32_t count = static_cast<int32_t>(in_.Byte() % 9) - 4;
        const int16_t no_yield = 1;
        (void)api::MovePtr(HandleRef(), NumberRef(), in_.Byte() % 8 == 0 ? nullptr : &count,
                           &no_yield);
        (void)api::Cancel(HandleRef());
        break;
      }
      case 19: {
        // Killed again below whether or not it was created, so a later op 19 can create it afresh.
        HSTR other = strings_.Make(ScratchPath("SEQC"));
        (void)api::Create(in_.Byte() % 2 == 0 ? &other : StringRef(), NumberRef(), NumberRef(),
                          NumberRef(), NumberRef(), StringRef());
        (void)api::Kill(&other);
        break;
      }
      case 20:
        (void)api::Kill(StringRef());
        break;
      case 21: {
        (void)api::Val(StringRef(), StringRef(), NumberRef());
        (void)api::Fix(StringRef(), NumberRef());
        break;
      }
      default: {
        // A run of raw puts, so that groups fill, split and are given back by deletes.
        const int16_t raw = 0x4000;
        const uint8_t count = in_.Byte() % 40;
        // Up to 510 bytes, so a few long records are enough to fill a group of 1024.
        HSTR record = strings_.Make(std::string(in_.Byte() * 2u, 'r'));
        for (uint8_t i = 0; i < count; ++i) {
          // Only 256 different keys, K0 to K255, so puts meet existing keys and deletes find
          // records of earlier runs.
          HSTR key = strings_.Make("K" + std::to_string(in_.Byte()));
          // Ops 22 and 23 reach this case, and 24 is even, so op keeps the parity of op % 24: 22
          // puts, 23 deletes.
          if (op % 2 == 0) {
            (void)api::Put(&handles_[0], &key, &record, &raw);
          } else {
            (void)api::Delete(&handles_[0], &key);
          }
        }
        break;
      }
    }
    Release();
  }

  Input& in_;
  HostStrings strings_;
  HSTR freed_ = 0;
  std::array<std::string, 2> paths_;
  std::array<HostHandle, 2> handles_{};
  HostHandle closed_ = 0;
  // Slots are reused in turn. One op takes at most four numbers (Create), three strings and two
  // handles, so no two arguments of an op share a slot.
  std::array<int16_t, 8> numbers_{};
  size_t next_number_ = 0;
  std::array<HostHandle, 4> handle_args_{};
  size_t next_handle_ = 0;
  std::array<HSTR, 8> string_args_{};
  size_t next_string_ = 0;
  std::vector<void*> blocks_;
};

}  // namespace
}  // namespace kdx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kdx::fuzz;
  LoadEngineOnce();
  Input in(data, size);
  // Sequence keeps a reference to in, which must therefore be declared first and outlive it.
  Sequence sequence(&in);
  sequence.MakeDatasets();
  sequence.Run();
  sequence.End();
  return 0;
}
