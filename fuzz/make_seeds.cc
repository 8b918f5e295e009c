// Writes the fuzzers' seed corpora: datasets the engine made (small and empty ones, secondary
// keys, notes, split groups, records in pieces, deletes, no first-key file), each as one input of
// dataset_files_fuzz, and long call lists for call_sequences_fuzz.
//
//   kdx_fuzz_seeds <folder>   writes <folder>/dataset_files/*, <folder>/call_sequences/* and
//                             <folder>/call_sequences.list (the call lists' paths, comma-separated)
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/api.h"
#include "engine/base/build.h"
#include "fuzz/call_list.h"
#include "fuzz/fuzz_support.h"
#include "kdx/status.h"
#include "tests/support/dataset_image.h"

namespace kdx::fuzz {
namespace {

using test::StringRecord;

// Nine fields, separated by commas. The address_book records must supply nine strings in this same
// order.
constexpr const char* kDemoDescriptor = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";
// The low mode bits stay 0, so Put replaces or adds. The 0x4000 flag makes it take its data
// argument as a host string of ready record bytes, not as a structure to encode.
constexpr int16_t kRaw = 0x4000;

// An open dataset the seed is built in.
class Maker {
 public:
  // Leaves a new dataset open for exclusive update, or ends the program, so the other methods can
  // rely on handle_. The 1024-byte groups are small, so a few hundred short records are enough to
  // fill several.
  Maker(const std::string& base, const char* descriptor, int16_t fifth = 0, int16_t key_length = 10)
      : base_(base) {
    HSTR name = strings_.Make(base), text = strings_.Make(descriptor);
    const int16_t group = 1024, groups = 1, cache = 0, exclusive = 1;
    // Must come before Create, which refuses a name whose files already exist, such as those of an
    // interrupted run.
    RemoveDatasetFiles(base);
    if (api::Create(&name, &key_length, &group, &groups, &fifth, &text) != KST_OK ||
        api::Open(&name, &cache, &exclusive, &handle_) != KST_OK) {
      std::fprintf(stderr, "cannot make %s\n", base.c_str());
      std::exit(1);
    }
  }
  void Put(const std::string& key, const std::string& record) {
    HSTR k = strings_.Make(key), r = strings_.Make(record);
    (void)api::Put(&handle_, &k, &r, &kRaw);
  }
  void Delete(const std::string& key) {
    HSTR k = strings_.Make(key);
    (void)api::Delete(&handle_, &k);
  }
  void Note(const std::string& name, const std::string& value) {
    HSTR n = strings_.Make(name), v = strings_.Make(value);
    (void)api::WriteNote(&handle_, &n, &v);
  }
  // Closes first, because changed groups and the header may reach the files only then. The files
  // are deleted once read, so this is the last call on a Maker.
  DatasetFiles Finish() {
    (void)api::Close(&handle_);
    DatasetFiles files = ReadDatasetFiles(base_);
    RemoveDatasetFiles(base_);
    return files;
  }

 private:
  std::string base_;
  HostStrings strings_;
  HostHandle handle_ = 0;
};

struct Seed {
  const char* name;
  std::function<void(Maker&)> fill;
  const char* descriptor = "$";
  int16_t fifth = 0;
};

// Zero padding makes byte order match number order: K00009 sorts before K00010. The six characters
// fit the default key length of 10.
std::string Key(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "K%05d", i);
  return text;
}

const std::vector<Seed>& Seeds() {
  static const std::vector<Seed> seeds = {
      {"empty", [](Maker&) {}},
      {"three",
       [](Maker& m) {
         for (int i = 0; i < 3; ++i) m.Put(Key(i), StringRecord({"record " + Key(i)}));
       }},
      {"address_book",
       [](Maker& m) {
         const char* cities[] = {"Leeds", "York", "Hull", "Ripon"};
         // The remainders repeat field values under unique primary keys: each city occurs in 10 of
         // the 40 records.
         for (int i = 0; i < 40; ++i) {
           m.Put(Key(i), StringRecord({"Name " + std::to_string(i % 7), "Street", "", "",
                                       cities[i % 4], "YK", "Y0" + std::to_string(i % 10),
                                       "0190" + std::to_string(i), ""}));
         }
         m.Note("OWNER", "Ann");
         m.Note("Colour", "blue");
       },
       kDemoDescriptor},
      {"split_groups",
       [](Maker& m) {
         // 7 and 300 share no factor, so each key is put exactly once but out of order: 0, 7, ...
         // 294, then 1. Later records thus land between stored ones.
         for (int i = 0; i < 300; ++i)
           m.Put(Key(i * 7 % 300), StringRecord({std::string(30, 'x')}));
         // Removes 100 keys spread evenly over the range, which thins the groups instead of
         // emptying one end.
         for (int i = 0; i < 300; i += 3) m.Delete(Key(i));
       }},
      {"pieces",
       [](Maker& m) {
         // 3000 bytes cannot fit in a 1024-byte group, so the record has to be stored in pieces.
         m.Put("BIG", StringRecord({std::string(3000, 'p')}));
         m.Put("SMALL", StringRecord({"s"}));
       }},
      {"no_first_key_file",
       [](Maker& m) {
         for (int i = 0; i < 20; ++i) m.Put(Key(i), StringRecord({"v"}));
       },
       "$", 1},
      {"numbers_and_keys",
       [](Maker& m) {
         for (int i = 0; i < 25; ++i) {
           std::string record = StringRecord({"k" + std::to_string(i % 5)});
           // The explicit length keeps the zeros; without it the string would end after the first
           // byte. These six bytes supply the two numeric fields after the text.
           record += std::string("\x01\x00\x02\x00\x00\x00", 6);
           m.Put(Key(i), record);
         }
       },
       "X$*10,%,&"},
  };
  return seeds;
}

// Call lists for call_sequences_fuzz: long sequences of calls made as a host makes them, in the
// argument order call_sequences_fuzz.cc reads them (call_list.h names each operation's).
class Calls {
 public:
  explicit Calls(uint8_t setup) { list_.setup = setup; }
  Calls& Add(CallOp op, std::initializer_list<uint8_t> arguments) {
    std::string call(1, static_cast<char>(op));
    for (const uint8_t a : arguments) call.push_back(static_cast<char>(a));
    list_.calls.push_back(call);
    return *this;
  }
  // A walk of every key index of the slot, forwards with `returned` and back keys only.
  Calls& Walks(uint8_t slot, uint8_t indexes, uint8_t steps, uint8_t returned) {
    for (uint8_t index = 0; index < indexes; ++index) {
      Add(kOpEnds, {slot, index, 0});
      for (uint8_t i = 0; i < steps; ++i) Add(kOpGet, {slot, index, 1, 0, returned, 0});
      Add(kOpEnds, {slot, index, 1});
      for (uint8_t i = 0; i < steps; ++i) Add(kOpGet, {slot, index, 2, 0, 0, 0});
    }
    return *this;
  }
  std::string Bytes() const { return SerializeCallList(list_); }

 private:
  CallList list_;
};

// Two writers in mode 3 and a reader in mode 2 on the address book, taking turns call by call.
std::string SharedWriters() {
  Calls c(0);
  c.Add(kOpClose, {0})
      .Add(kOpOpen, {0, 0, 3, 0})
      .Add(kOpOpen, {2, 0, 3, 1})
      .Add(kOpOpen, {3, 0, 2, 0});
  for (uint8_t i = 0; i < 200; ++i) {
    const uint8_t writer = i % 2 == 0 ? 0 : 2;
    c.Add(kOpPut, {writer, static_cast<uint8_t>(i * 9 % 224), 0, 0, static_cast<uint8_t>(i % 7), 2,
                   3, 0, static_cast<uint8_t>(i % 5), 1, 6, 4, static_cast<uint8_t>(i)});
    c.Add(kOpGet, {3, static_cast<uint8_t>(i % 2 == 0 ? 0 : 5), 1, 0, 1, 0});
    if (i % 5 == 4)
      c.Add(kOpDelete, {static_cast<uint8_t>(2 - writer), static_cast<uint8_t>(i * 3 % 224)});
    if (i % 50 == 49) c.Add(kOpNote, {writer, 0, 0, 3, 'A', 'n', 'n'});
    if (i % 40 == 39) c.Add(kOpFlush, {writer});
    if (i % 100 == 99) c.Add(kOpCheck, {0});
  }
  c.Walks(3, 9, 12, 0);
  c.Add(kOpClose, {0}).Add(kOpClose, {2}).Add(kOpClose, {3});
  c.Add(kOpValidate, {0, 0, 0}).Add(kOpValidate, {0, 1, 0}).Add(kOpCheck, {0});
  return c.Bytes();
}

// One writer in mode 1 fills groups until they split, walks, reopens in mode 0 and then in mode
// 1 again to delete most of it.
std::string ExclusiveReopen() {
  Calls c(2);  // the first dataset: numbers and two keyed strings
  for (uint8_t run = 0; run < 4; ++run)
    c.Add(kOpPutRun, {0, 63, 1, static_cast<uint8_t>(run * 17), 3, 20});
  c.Walks(0, 5, 20, 1);
  c.Add(kOpClose, {0}).Add(kOpOpen, {0, 0, 0, 2});
  c.Walks(0, 5, 20, 2);
  c.Add(kOpMove, {0, 0, 100}).Add(kOpMove, {0, 1, 0x9C});
  c.Add(kOpClose, {0}).Add(kOpOpen, {1, 0, 1, 0});
  for (uint8_t run = 0; run < 3; ++run)
    c.Add(kOpPutRun, {1, 60, 0, static_cast<uint8_t>(run * 5), 2, 0});
  for (uint8_t i = 0; i < 60; ++i) c.Add(kOpGet, {1, 0, 0, 0, 1, static_cast<uint8_t>(i * 3)});
  c.Add(kOpCheck, {0}).Add(kOpFlush, {1});
  c.Walks(1, 5, 10, 0);
  return c.Bytes();
}

// Both datasets at once, with long records in pieces, conditions on the reads, notes, and
// validation and repair between the opens.
std::string BothDatasets() {
  Calls c(19);  // a keyed variable-length string first, numbers second
  for (uint8_t i = 0; i < 120; ++i) {
    const uint8_t slot = i % 3 == 0 ? 1 : 0;
    const auto key = i, small = static_cast<uint8_t>(i % 7), pieces = static_cast<uint8_t>(60 + i);
    if (slot == 0) {
      // Two keyed strings and a long one that goes in pieces; every other record ends early.
      const auto shape = static_cast<uint8_t>(i % 2 == 0 ? 0 : 200 + i % 4);
      c.Add(kOpPut, {0, key, 0, shape, small, static_cast<uint8_t>(i % 5), 205, pieces});
    } else {
      // A keyed string, two numbers, a keyed string, a number, a long string.
      c.Add(kOpPut, {1, key, 0, 0, small, i, 1, i, 0,   0,     2, static_cast<uint8_t>(i % 4),
                     1, 2,   3, 4, 5,     6, 7, 8, 205, pieces});
    }
    c.Add(kOpGet, {slot, static_cast<uint8_t>(i % 4), static_cast<uint8_t>(i % 7),
                   static_cast<uint8_t>(160 + i % 8), static_cast<uint8_t>(i % 4), 0});
    if (i % 30 == 29) c.Add(kOpNote, {slot, 1, 1}).Add(kOpNote, {slot, 0, 1, 2, 'x', 'y'});
  }
  c.Add(kOpClose, {0}).Add(kOpValidate, {0, 0, 1}).Add(kOpValidate, {0, 1, 1});
  c.Add(kOpOpen, {2, 0, 3, 3}).Add(kOpOpen, {3, 0, 2, 4});
  c.Walks(2, 4, 40, 1).Walks(3, 4, 40, 2);
  c.Add(kOpCheck, {0}).Add(kOpCheck, {1});
  return c.Bytes();
}

// Calls as a host makes them and odd ones in turn (from odd call 2 on: 0 and 1 open and close).
std::string WithOddCalls() {
  Calls c(1);
  for (uint8_t i = 0; i < 100; ++i) {
    c.Add(kOpPut, {static_cast<uint8_t>(i % 2), i, 0, 0, 1});
    c.Add(static_cast<CallOp>(kOddCall + 2 + i % (kOddCalls - 2)),
          {5, 1, 5, 2, 5, 4, 'K', '0', '0', '1', 5});
  }
  c.Add(kOpCheck, {0}).Add(kOpCheck, {1});
  return c.Bytes();
}

// The 16-bit build's raw entry calls over records that puts made: walks by entry both ways,
// reads, raw puts and deletes, then reads through the keys (the 32-bit build skips the raw calls).
std::string RawEntries() {
  Calls c(0);
  c.Add(kOpPutRun, {0, 60, 1, 0, 2, 10});
  c.Add(kOpRawEntry, {0, 6});
  for (uint8_t i = 0; i < 80; ++i) c.Add(kOpRawEntry, {0, 1});
  c.Add(kOpRawEntry, {0, 7});
  for (uint8_t i = 0; i < 80; ++i) c.Add(kOpRawEntry, {0, 2, 0});
  for (uint8_t i = 0; i < 40; ++i) {
    c.Add(kOpRawEntry, {0, 0, 0, static_cast<uint8_t>(i * 3)});
    c.Add(kOpRawEntry, {0, 4, 0, static_cast<uint8_t>(200 + i), 2, 12, 'r', 'a', 'w', 0});
    if (i % 4 == 0) c.Add(kOpRawEntry, {0, 5, 0, static_cast<uint8_t>(i * 3)});
    c.Add(kOpRawEntry, {0, 3});
  }
  c.Add(kOpFlush, {0}).Walks(0, 9, 30, 1);
  return c.Bytes();
}

const std::vector<std::pair<const char*, std::string>>& CallSeeds() {
  static const std::vector<std::pair<const char*, std::string>> seeds = {
      {"shared_writers", SharedWriters()}, {"exclusive_reopen", ExclusiveReopen()},
      {"both_datasets", BothDatasets()},   {"with_odd_calls", WithOddCalls()},
      {"raw_entries", RawEntries()},
  };
  return seeds;
}

void WriteSeed(const std::string& folder, const std::string& name, const std::string& bytes) {
  WriteFileBytes(folder + "/" + name, bytes);
}

}  // namespace
}  // namespace kdx::fuzz

int main(int argc, char** argv) {
  using namespace kdx::fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string files_folder = folder + "/dataset_files";
  const std::string calls_folder = folder + "/call_sequences";
  for (const std::string& f : {folder, files_folder, calls_folder}) ::mkdir(f.c_str(), 0755);
  LoadEngineOnce();
  for (const Seed& seed : Seeds()) {
    Maker maker(ScratchPath("SEED"), seed.descriptor, seed.fifth);
    seed.fill(maker);
    const std::string joined = JoinDatasetFiles(maker.Finish());
    // The first byte picks the open mode, the cache and the kind of reads.
    for (const char choices : {'\x00', '\x01', '\x34'}) {
      WriteSeed(files_folder, std::string(seed.name) + "_" + std::to_string(choices),
                choices + joined);
    }
  }
  // The call lists are also named in one list, for libFuzzer's -seed_inputs=@<list>.
  std::string list;
  for (const auto& [name, bytes] : CallSeeds()) {
    WriteSeed(calls_folder, name, bytes);
    list += (list.empty() ? "" : ",") + calls_folder + "/" + name;
  }
  WriteFileBytes(folder + "/call_sequences.list", list);
  return 0;
}
