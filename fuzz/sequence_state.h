// What the call-sequence target's calls share: the datasets' descriptors, the handles it holds
// and the host's strings of one input.
#ifndef KDX_FUZZ_SEQUENCE_STATE_H_
#define KDX_FUZZ_SEQUENCE_STATE_H_

#include <array>
#include <cstdint>
#include <string>

#include "engine/base/build.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_model.h"
#include "kdx/hostrt.h"

namespace kdx::fuzz {

// A descriptor and its fields' kinds, for records made as a host makes them: 's' a string, '2',
// '4', '8' a number of that many bytes.
struct Layout {
  const char* descriptor;
  const char* fields;
};
inline constexpr std::array<Layout, 5> kLayouts = {{
    {"X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$", "sssssssss"},  // the address book
    {"$", "s"},
    {"X$*20,%,&,X$*8,#,$", "s24s8s"},
    {"X$*2,$,!,@", "ss48"},
    {"X12$,X$*4,$", "sss"},
}};

// A handle the sequence holds, and what it knows of it (a dataset of -1: opened by an odd call).
struct Slot {
  HostHandle handle = 0;
  int dataset = -1;
  int16_t mode = -1;
};

// What one input's calls share: the two datasets' paths, the handles, the host's strings.
struct SequenceState {
  std::array<std::string, 2> paths;
  std::array<Slot, 4> slots;
  HostStrings strings;
  // Whether a repair may have rebuilt the dataset's map: a rebuilt map names the spare groups
  // (docs/decisions.md, "Validation and repair") where the engine's own changes leave zeros.
  std::array<bool, 2> repaired{};
  // Whether a raw entry call changed the dataset: those keep no secondary keys or record count
  // and take no lock, so the dataset need not be consistent afterwards.
  std::array<bool, 2> raw_written{};
  std::array<RecordModel, 2> models;

  // After a change to a dataset the sequence cannot tell (a handle of an odd call's open, a
  // name of the input's bytes).
  void ForgetRecords() {
    for (RecordModel& model : models) model.Forget();
  }
};

}  // namespace kdx::fuzz

#endif  // KDX_FUZZ_SEQUENCE_STATE_H_
