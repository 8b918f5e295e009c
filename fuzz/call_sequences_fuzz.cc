// Fuzz target: long sequences of engine calls over two datasets, the input a list of calls
// (call_list.h) that the custom mutator changes a whole call at a time. Most calls are made as a
// host makes them: up to four handles opened and closed again in every mode, puts of well-formed
// and odd records, reads that seek, step and test conditions, deletes, notes, moves, flushes,
// validation and repair, and in the 16-bit build its raw entry calls (raw_entry_calls.h); the
// others are calls with odd arguments (odd_calls.h). After a check call and at the end of the
// input, each dataset is checked with the tests' consistency check
// (tests/support/dataset_checker.h), and its records compared with those of the calls that
// returned KST_OK (record_model.h): any fault, any difference is a finding. The datasets are made
// fresh for each input and removed at its end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api/api.h"
#include "engine/base/build.h"
#include "engine/dataset/library_load.h"
#include "fuzz/call_list.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/odd_calls.h"
#include "fuzz/sequence_state.h"
#include "kdx/status.h"
#include "tests/support/dataset_checker.h"
#if KDX_BUILD16
#include "fuzz/raw_entry_calls.h"
#endif
#include "tests/support/dataset_image.h"

namespace kdx::fuzz {
namespace {

constexpr size_t kMaxCalls = 4000;
constexpr size_t kMaxChecks = 8;  // check calls past these are skipped: a check costs a walk
constexpr size_t kStructureSize = 512;
constexpr int16_t kRaw = 0x4000;

// A key, and whether the record model can follow it.
struct Key {
  std::string text;
  bool modelled = true;
};

// A key of a small key space (so that calls meet each other's keys), now and then an odd one.
Key KeyOf(Input* in) {
  const uint8_t pick = in->Byte();
  char text[16];
  if (pick < 224) {
    std::snprintf(text, sizeof text, "K%03d", pick);
    return {text};
  }
  switch (pick % 6) {
    case 0:
      std::snprintf(text, sizeof text, " k%03d  ", in->Byte());  // same key, other spelling
      return {text};
    case 1:
      return {""};
    case 2:
      return {std::string(300, 'z')};
    case 3:
      return {"K\x01"};
    default:
      return {std::string(in->Bytes(in->Byte() % 12)), false};
  }
}

// A string field's value: a few that recur (so secondary keys hold equal values), long ones
// that put a record in pieces, or the input's bytes.
std::string Value(Input* in) {
  static constexpr const char* kValues[] = {"", "a", "Leeds", "York", "HULL", " padded  ", "Ripon"};
  const uint8_t pick = in->Byte();
  if (pick < 200) return kValues[pick % std::size(kValues)];
  if (pick < 220) return std::string(in->Byte() * 16u, 'p');
  return std::string(in->Bytes(pick % 32));
}

// A record's bytes for `layout`: every field, or the first few (a record may end early), or
// (rarely) the input's bytes as they come.
std::string Record(const Layout& layout, Input* in) {
  const uint8_t shape = in->Byte();
  if (shape >= 250) return std::string(in->Bytes(in->Byte()));
  const size_t fields = std::strlen(layout.fields);
  const size_t count = shape < 200 ? fields : shape % (fields + 1);
  std::string record;
  for (size_t i = 0; i < count; ++i) {
    const char kind = layout.fields[i];
    if (kind == 's') {
      record += test::StringRecord({Value(in)});
    } else {
      const auto width = static_cast<size_t>(kind - '0');
      std::string number(in->Bytes(width));
      number.resize(width, '\0');  // past the input's end a number is 0
      record += number;
    }
  }
  return record;
}

class Sequence {
 public:
  explicit Sequence(uint8_t setup) : odd_(&state_) {
    state_.paths = {ScratchPath("SEQA"), ScratchPath("SEQB")};
    layouts_ = {&kLayouts[setup % kLayouts.size()], &kLayouts[setup / 8 % kLayouts.size()]};
  }

  // Both datasets made; the first open in mode 1 in slot 0, the second in mode 3 in slot 1.
  void MakeDatasets() {
    const int16_t key = 10, group = 1024, groups = 1, fifth = 0;
    for (size_t d = 0; d < 2; ++d) {
      HSTR name = state_.strings.Make(state_.paths[d]);
      HSTR descriptor = state_.strings.Make(layouts_[d]->descriptor);
      (void)api::Create(&name, &key, &group, &groups, &fifth, &descriptor);
      Open(d, d, d == 0 ? 1 : 3, 0);
    }
  }

  void Run(const CallList& list) {
    for (size_t i = 0; i < list.calls.size() && i < kMaxCalls; ++i) {
      const std::string& call = list.calls[i];
      Input in(reinterpret_cast<const uint8_t*>(call.data()), call.size());
      One(&in);
      ++calls_;
    }
  }

  // Every handle closed, each dataset checked, the library unloaded (which closes what odd calls
  // left open) and the files removed.
  void End() {
    for (Slot& slot : state_.slots) Close(&slot);
    for (size_t d = 0; d < 2; ++d) Check(d);
    UnloadLibrary();
    for (const std::string& path : state_.paths) RemoveDatasetFiles(path);
    RemoveDatasetFiles(ScratchPath("SEQC"));
  }

 private:
  Slot& SlotOf(Input* in) { return state_.slots[in->Byte() % state_.slots.size()]; }
  size_t DatasetOf(Input* in) { return in->Byte() % 2; }
  // The layout a slot's records follow; for a handle of an odd call, the first dataset's.
  const Layout& LayoutOf(const Slot& slot) { return *layouts_[slot.dataset == 1 ? 1 : 0]; }
  HSTR Make(const std::string& text) { return state_.strings.Make(text); }

  void Open(size_t slot_index, size_t dataset, int16_t mode, int16_t cache) {
    Slot& slot = state_.slots[slot_index];
    Close(&slot);
    HSTR name = Make(state_.paths[dataset]);
    HostHandle handle = 0;
    if (api::Open(&name, &cache, &mode, &handle) == KST_OK) {
      slot = {handle, static_cast<int>(dataset), mode};
    }
  }

  void Close(Slot* slot) {
    if (slot->handle != 0) (void)api::Close(&slot->handle);
    *slot = {};
  }

  // The record model of the slot's dataset when the call changed it: forgotten when it cannot
  // follow (a key of the input's bytes, a handle of an odd call's open).
  RecordModel* ChangedModel(const Slot& slot, const Key& key) {
    if (slot.dataset < 0) {
      state_.ForgetRecords();
      return nullptr;
    }
    RecordModel& model = state_.models[static_cast<size_t>(slot.dataset)];
    if (!key.modelled) model.Forget();
    return &model;
  }

  void Put(Slot& slot, const Key& key, const std::string& record, int16_t mode) {
    HSTR k = Make(key.text), r = Make(record);
    if (api::Put(&slot.handle, &k, &r, &mode) != KST_OK) return;
    if (RecordModel* model = ChangedModel(slot, key)) model->Put(key.text, record);
  }

  void Delete(Slot& slot, const Key& key) {
    HSTR k = Make(key.text);
    if (api::Delete(&slot.handle, &k) != KST_OK) return;
    if (RecordModel* model = ChangedModel(slot, key)) model->Delete(key.text);
  }

  void Get(Slot& slot, Input* in) {
    static constexpr int16_t kMoves[] = {0, 2, 4, 8, 1, 2, 4};
    static constexpr int16_t kConditions[] = {0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x10};
    static constexpr int16_t kReturned[] = {0x2000, 0x4000, 0x1000, 0};
    int16_t index = static_cast<int16_t>(in->Byte() % 10);
    const uint8_t move = in->Byte(), condition = in->Byte(), returned = in->Byte();
    int16_t mode = kMoves[move % std::size(kMoves)];
    if (condition >= 160) mode |= kConditions[condition % std::size(kConditions)];
    mode |= kReturned[returned % std::size(kReturned)];
    if (returned >= 192) mode |= static_cast<int16_t>(0x8000);
    HSTR key_in = Make(KeyOf(in).text), key_out = 0, primary_out = 0;
    // A raw read now and then into a string that is there already (it keeps its length).
    HSTR raw = returned % 8 == 1 ? HostStrAlloc("old bytes", 9) : 0;
    void* data = &raw;
    if ((mode & 0x7000) == 0x1000 || (mode & 0x7000) == 0) data = HostBlockAlloc(kStructureSize);
    (void)api::Get(&slot.handle, &index, &mode, &key_in, &key_out, &primary_out, data);
    for (const HSTR s : {key_out, primary_out, raw}) HostStrFree(s);
    if (data != &raw) {
      ReleaseStringsIn(data, kStructureSize, state_.strings);
      HostBlockFree(data);
    }
  }

  void Note(Slot& slot, Input* in) {
    static constexpr const char* kNames[] = {"OWNER", "a", "", "Colour", "NNNNNNNNNNNNNNNNNNNNNN"};
    const bool write = in->Byte() % 2 == 0;
    HSTR name = Make(kNames[in->Byte() % std::size(kNames)]);
    if (write) {
      HSTR value = Make(std::string(in->Bytes(in->Byte() % 48)));
      (void)api::WriteNote(&slot.handle, &name, &value);
    } else {
      HSTR value = 0;
      (void)api::ReadNote(&slot.handle, &name, &value);
      HostStrFree(value);
    }
  }

  // Many puts or deletes at once, over keys a stride apart, so that groups fill, split and are
  // given back.
  void PutRun(Slot& slot, Input* in) {
    const uint8_t count = in->Byte() % 64;
    const bool put = in->Byte() % 4 != 0;
    const uint8_t first = in->Byte(), stride = static_cast<uint8_t>(1 + in->Byte() % 16);
    const std::string filler(in->Byte() * 4u, 'r');
    const Layout& layout = LayoutOf(slot);
    const size_t fields = std::strlen(layout.fields);
    for (uint8_t i = 0; i < count; ++i) {
      const unsigned number = (first + i * stride) % 224u;
      char text[8];
      std::snprintf(text, sizeof text, "K%03u", number);
      const Key key{text};
      if (!put) {
        Delete(slot, key);
        continue;
      }
      std::string record;
      for (size_t f = 0; f < fields; ++f) {
        const char kind = layout.fields[f];
        if (kind != 's') {
          record.append(static_cast<size_t>(kind - '0'), static_cast<char>(number));
        } else {
          record +=
              test::StringRecord({f + 1 == fields ? filler : "v" + std::to_string(number % 7)});
        }
      }
      Put(slot, key, record, kRaw);
    }
  }

  void Validate(Input* in) {
    static constexpr int16_t kModes[] = {0, 1, -1};
    const size_t dataset = DatasetOf(in);
    HSTR name = Make(state_.paths[dataset]);
    const bool repair = in->Byte() % 2 == 1;
    const int16_t mode = kModes[in->Byte() % std::size(kModes)];
    if (repair) {
      if (api::Fix(&name, &mode) == KST_OK) state_.repaired[dataset] = true;
    } else {
      HSTR report = 0;
      (void)api::Val(&name, &report, &mode);
      HostStrFree(report);
    }
  }

  // The consistency check of one dataset, through a handle of this sequence in mode 1 or a
  // fresh one in mode 2, after every handle flushed its changes. Nothing to check when the
  // dataset cannot be opened (killed, or held by an odd call's handle) or was written raw.
  void Check(size_t dataset) {
    if (state_.raw_written[dataset]) return;
    HostHandle handle = 0;
    for (Slot& slot : state_.slots) {
      if (slot.handle == 0) continue;
      (void)api::Flush(&slot.handle);
      if (slot.dataset == static_cast<int>(dataset) && slot.mode == 1) handle = slot.handle;
    }
    const bool own = handle == 0;
    if (own) {
      HSTR name = Make(state_.paths[dataset]);
      const int16_t cache = 0, shared_read = 2;
      if (api::Open(&name, &cache, &shared_read, &handle) != KST_OK) return;
    }
    test::DatasetCheck check = test::CheckDataset(handle);
    if (state_.repaired[dataset]) {
      std::erase_if(check.faults, [](const test::Fault& fault) {
        return fault.kind == test::Finding::kFiles && fault.what.starts_with("spare map entry");
      });
    }
    if (!check.sound()) {
      std::fprintf(stderr, "dataset %zu unsound after %zu calls:\n%s", dataset, calls_,
                   check.Report().c_str());
      std::abort();
    }
    const RecordModel& model = state_.models[dataset];
    const std::string differences = model.known() ? model.Differences(check.records) : "";
    if (!differences.empty()) {
      std::fprintf(stderr, "dataset %zu after %zu calls differs from its calls:\n%s", dataset,
                   calls_, differences.c_str());
      std::abort();
    }
    if (own) (void)api::Close(&handle);
  }

  void One(Input* in) {
    const uint8_t op = in->Byte() % kCallOps;
    if (op >= kOddCall) {
      odd_.Call(static_cast<uint8_t>(op - kOddCall), in);
      return;
    }
    switch (op) {
      case kOpOpen: {
        static constexpr int16_t kCaches[] = {0, -1, 1, 2, 64};
        const size_t slot = in->Byte() % state_.slots.size(), dataset = DatasetOf(in);
        const auto mode = static_cast<int16_t>(in->Byte() % 4);
        Open(slot, dataset, mode, kCaches[in->Byte() % std::size(kCaches)]);
        break;
      }
      case kOpClose:
        Close(&SlotOf(in));
        break;
      case kOpPut: {
        static constexpr int16_t kPutModes[] = {0, 1, 2, 4, 0, 3};
        Slot& slot = SlotOf(in);
        const Key key = KeyOf(in);
        const int16_t mode = static_cast<int16_t>(kRaw | kPutModes[in->Byte() % 6]);
        Put(slot, key, Record(LayoutOf(slot), in), mode);
        break;
      }
      case kOpGet:
        Get(SlotOf(in), in);
        break;
      case kOpDelete: {
        Slot& slot = SlotOf(in);
        Delete(slot, KeyOf(in));
        break;
      }
      case kOpEnds: {
        Slot& slot = SlotOf(in);
        const int16_t index = static_cast<int16_t>(in->Byte() % 10);
        (void)(in->Byte() % 2 == 0 ? api::Bof(&slot.handle, &index)
                                   : api::Eof(&slot.handle, &index));
        break;
      }
      case kOpNote:
        Note(SlotOf(in), in);
        break;
      case kOpFlush:
        (void)api::Flush(&SlotOf(in).handle);
        break;
      case kOpMove: {
        Slot& slot = SlotOf(in);
        const int16_t index = static_cast<int16_t>(in->Byte() % 10), no_yield = 1;
        int32_t count = static_cast<int8_t>(in->Byte());
        (void)api::MovePtr(&slot.handle, &index, &count, &no_yield);
        break;
      }
      case kOpPutRun:
        PutRun(SlotOf(in), in);
        break;
      case kOpValidate:
        Validate(in);
        break;
      case kOpRawEntry:
#if KDX_BUILD16
        RawEntryCall(in, &state_);
#endif
        break;
      default:  // kOpCheck
        if (checks_++ < kMaxChecks) Check(DatasetOf(in));
        break;
    }
  }

  SequenceState state_;
  OddCalls odd_;
  std::array<const Layout*, 2> layouts_{};
  size_t calls_ = 0;
  size_t checks_ = 0;
};

}  // namespace
}  // namespace kdx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kdx::fuzz;
  LoadEngineOnce();
  const CallList list = ParseCallList(data, size);
  Sequence sequence(list.setup);
  sequence.MakeDatasets();
  sequence.Run(list);
  sequence.End();
  return 0;
}
