// Writes the fuzzers' seed corpora: datasets the engine made (small and empty ones, secondary
// keys, notes, split groups, records in pieces, deletes, no first-key file), each as one input of
// dataset_files_fuzz, and call sequences for call_sequences_fuzz.
//
//   kdx_fuzz_seeds <folder>   writes <folder>/dataset_files/* and <folder>/call_sequences/*
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/api.h"
#include "engine/base/build.h"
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

// The bytes of a literal, zeros included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the literal's closing zero, so N - 1 drops just that one. Sequences that start with
  // \x00 would otherwise come out empty.
  return std::string(literal, N - 1);
}

// Call sequences: opcode bytes and their arguments, as call_sequences_fuzz reads them.
const std::vector<std::pair<const char*, std::string>>& CallSeeds() {
  // Text sits in its own literal because a hex escape swallows any hex digits that follow:
  // "\x03Ann" would start with \x03A.
  static const std::vector<std::pair<const char*, std::string>> seeds = {
      {"puts_and_walks", Bytes("\x00\x16\x20\x05\x02\x05\x05\x02\x01\x01\x00\x02\x05\x05\x05")},
      {"split_then_delete", Bytes("\x01\x16\x27\x30\x01\x02\x03\x04\x05\x06\x07\x08\x17\x20"
                                  "\x01\x02\x03\x04\x05\x06\x07\x08")},
      {"notes", Bytes("\x02\x09\x05\x05\x04"
                      "OWNER"
                      "\x05\x03"
                      "Ann"
                      "\x0a\x05\x05\x04"
                      "OWNER"
                      "\x05")},
      {"encode_decode", Bytes("\x03\x0c\x01\x10"
                              "abcdefghijklmnop"
                              "\x04\x00\x05\x0d\x05\x04")},
      {"moves", Bytes("\x00\x16\x10\x04\x01\x02\x03\x04\x12\x05\x00\x06\x12\x05\x00\x01")},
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
  // The parent comes first, since mkdir makes one level at a time. Its result is ignored, so
  // folders that already exist do no harm.
  for (const std::string& f : {folder, files_folder, calls_folder}) ::mkdir(f.c_str(), 0755);
  LoadEngineOnce();
  for (const Seed& seed : Seeds()) {
    Maker maker(ScratchPath("SEED"), seed.descriptor, seed.fifth);
    seed.fill(maker);
    const std::string joined = JoinDatasetFiles(maker.Finish());
    // The first byte picks the open mode, the cache and the kind of reads.
    for (const char choices : {'\x00', '\x01', '\x34'}) {
      // to_string sees the char as an int, so \x34 gives the suffix 52, as in empty_52.
      WriteSeed(files_folder, std::string(seed.name) + "_" + std::to_string(choices),
                choices + joined);
    }
  }
  for (const auto& [name, bytes] : CallSeeds()) WriteSeed(calls_folder, name, bytes);
  return 0;
}
