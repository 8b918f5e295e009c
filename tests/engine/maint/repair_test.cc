// KdxFix: the map and first-key files rebuilt from the data file, byte for byte; the refusals
// that leave every file as it was; cancels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/group_image.h"
#include "tests/engine/maint/maint_fixture.h"

namespace kdx::test {
namespace {

// Repairs small datasets whose groups lie in a known physical order and compares the map and
// first-key files with bytes or entries worked out by hand. Tests of a successful repair usually
// open the dataset afterwards and read it through the rebuilt map. Tests of a refusal or a cancel
// take Folder() just before the call and expect no difference after it. The repair takes the
// number of spare groups from the header and the number of groups from the data file's length, so
// both are varied here.
constexpr int16_t kCancel = -1;

class RepairTest : public MaintTest {
 protected:
  // Four groups in use lying on the physical groups 3, 1, 4, 2, and one spare group.
  void MakeShuffled() {
    MakeImage({Records({"A1", "A2"}), Records({"B1"}), Records({"C1", "C2"}), Records({"D1"})}, 1,
              {3, 1, 4, 2});
  }
  // The map file a rebuild writes: the header with the counts given, then the entries.
  std::string ExpectedMap(const std::string& old_map, uint16_t in_use, uint16_t spare,
                          const std::vector<uint32_t>& entries) {
    // Starting from the old header keeps every field that a rebuild must carry over unchanged; the
    // signature, the two counts and the map offset are the fields set anew.
    HeaderBytes bytes;
    std::copy_n(old_map.begin(), kHeaderSize, bytes.begin());
    Header h = DecodeHeader(bytes);
    h.signature = kSignature;
    h.groups_in_use = in_use;
    h.spare_groups = spare;
    h.map_offset = kMapOffset;
    EncodeHeader(h, &bytes);
    std::string map(bytes.begin(), bytes.end());
    for (uint32_t e : entries) {
      uint8_t word[4];
      le::Put32(word, e);
      map.append(reinterpret_cast<const char*>(word), 4);
    }
    return map;
  }
  void DamageMap() {
    // Overwrites the first three of the five entries in the shuffled dataset. The length 12 is
    // needed because the bytes contain zeros, at the first of which a plain literal would end.
    PatchFile('M', kHeaderSize,
              std::string("\xFF\x13\x37\xC0\x00\x00\x00\x00\x99\x99\x99\x99", 12));
  }
  // Every record's primary key, stepping forward from the start.
  std::vector<std::string> PrimaryKeys() {
    std::vector<std::string> keys;
    EXPECT_EQ(Bof(0), KST_OK);
    for (GetResult r = Get(0, 0x2002); r.status == KST_OK; r = Get(0, 0x2002)) {
      keys.push_back(r.key);
    }
    return keys;
  }
  std::string RawRecord(const std::string& key) {
    HostString data;
    const GetResult r = Get(0, 0x4000, key, data.ptr());
    // A failed read comes back as "#" and its status, so a failed comparison shows the reason.
    return r.status == KST_OK ? data.text() : "#" + std::to_string(r.status);
  }
};

TEST_F(RepairTest, DamagedMapIsRebuiltInFirstKeyOrder) {
  MakeShuffled();
  const std::string old_map = Bytes('M');
  const std::string first_keys = Bytes('F');
  DamageMap();
  ASSERT_EQ(std::remove(File('F').c_str()), 0);

  // An empty step still counts the events.
  OnEvent(nullptr);
  ASSERT_EQ(Fix(name_), KST_OK);
  EXPECT_EQ(events(), 4) << "events come before the groups at indices 1 to 4, not 0";
  // By physical group the first keys are B1, D1, A1, C1. Sorted by key this gives A1 on 3, B1 on
  // 1, C1 on 4 and D1 on 2, and the spare group 5 follows the groups in use.
  EXPECT_EQ(Bytes('M'), ExpectedMap(old_map, 4, 1, {3, 1, 4, 2, 5}));
  EXPECT_EQ(Bytes('F'), first_keys) << "one record per physical group, the spare one zero";
  EXPECT_EQ(Folder().size(), 4u) << "no temporary file is left";

  const Validation v = Val(name_);
  EXPECT_EQ(v.status, KST_OK);
  EXPECT_EQ(v.report, "-EOF-,Groups Expected = 4,Groups Found    = 5,");
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  EXPECT_EQ(PrimaryKeys(), (std::vector<std::string>{"A1", "A2", "B1", "C1", "C2", "D1"}));
  for (const char* key : {"A1", "B1", "C2", "D1"}) {
    EXPECT_EQ(RawRecord(key), StringRecord({key}));
  }
}

TEST_F(RepairTest, ModeDecidesWhetherTheFirstKeyFileStays) {
  struct Case {
    int16_t mode;
    bool first_keys;
  };
  MakeShuffled();
  const auto files = Folder();
  // Mode 1 alone drops the first-key file; 7 and -2 act like 0. Mode -1 is left out because it
  // cancels.
  for (const Case c : {Case{0, true}, Case{1, false}, Case{7, true}, Case{-2, true}}) {
    SCOPED_TRACE(c.mode);
    Restore(files);
    const Header h = ReadDatasetHeader(Path("ADDR"));
    ASSERT_EQ(Fix(name_, c.mode), KST_OK);
    EXPECT_EQ(FileExistsAt(File('F')), c.first_keys);
    // Five records: four groups in use and one spare.
    if (c.first_keys) EXPECT_EQ(Bytes('F').size(), 5u * h.key_size);
    EXPECT_EQ(MapEntries(), (std::vector<uint32_t>{3, 1, 4, 2, 5}));
    ASSERT_EQ(Open(name_, 0, &handle_), KST_OK);
    EXPECT_EQ(PrimaryKeys().size(), 6u);
    // The next round's repair would be refused while the dataset is open.
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
  }
}

TEST_F(RepairTest, EmptyGroupBeforeAGroupInUseChangesNothing) {
  MakeImage({Records({"A1"}), {}, Records({"C1"})});
  DamageMap();
  const auto before = Folder();
  // A group without entries has no first key to give it a place in the map. At the end of the data
  // file such a group can be counted as spare, but here group 3 after it is in use.
  EXPECT_EQ(Fix(name_), 4);
  EXPECT_EQ(Changed(before), std::vector<std::string>{});
}

TEST_F(RepairTest, KeysDifferingInCaseOnlyAreOrderedByTheirPieceNumbers) {
  // Physical order: "SMITH" piece -3, "Adams", "smith" piece 2, "smitH" piece -1.
  MakeImage({{{Primary("SMITH"), -3, "x"}},
             Records({"Adams"}),
             {{Primary("smith"), 2, "y"}},
             {{Primary("smitH"), -1, "z"}}});
  ASSERT_EQ(Fix(name_), KST_OK);
  // Adams comes first. The other three keys are equal without regard to case and follow by the
  // size of the piece number, its sign ignored: -1 on group 4, 2 on group 3, -3 on group 1.
  EXPECT_EQ(MapEntries(), (std::vector<uint32_t>{2, 4, 3, 1}));
}

TEST_F(RepairTest, ARepairCancelMadeWhileNoneRunsStopsTheNextAtItsFirstGroup) {
  MakeShuffled();
  DamageMap();
  const auto before = Folder();
  int events = 0;
  OnEvent([&](int) { ++events; });
  // A cancel needs no dataset name, though an empty name gives 99 in mode 0. Unlike a validation's
  // cancel, this one waits for the next repair.
  EXPECT_EQ(Fix("", kCancel), KST_OK);
  EXPECT_EQ(Fix(name_), KST_INTERUPTED);
  EXPECT_EQ(events, 0) << "no event before the first group";
  EXPECT_EQ(Changed(before), std::vector<std::string>{});
  EXPECT_EQ(Fix(name_), KST_OK) << "the request ended with the repair it stopped";
}

TEST_F(RepairTest, CancelFromTheEventsDuringTheRebuild) {
  MakeShuffled();
  DamageMap();
  const auto before = Folder();
  OnEvent([this](int event) {
    // The first event comes before group 2, so the second falls before group 3 with part of the
    // data file already read. Nothing may have been put in place by then.
    if (event == 2) EXPECT_EQ(Fix(name_, kCancel), KST_OK);
  });
  EXPECT_EQ(Fix(name_), KST_INTERUPTED);
  EXPECT_EQ(events(), 2) << "events come before groups 2 and 3";
  EXPECT_EQ(Changed(before), std::vector<std::string>{});
}

TEST_F(RepairTest, ARepairFromTheEventsOfAValidationIsRefused) {
  MakeShuffled();
  int16_t nested = -1;
  OnEvent([&](int event) {
    if (event == 1) nested = Fix(name_);
  });
  const auto before = Folder();
  EXPECT_EQ(Val(name_).status, KST_OK);
  EXPECT_EQ(nested, KST_ACCESS_DENIED) << "the validation holds the dataset open";
  EXPECT_EQ(Changed(before), std::vector<std::string>{});
}

TEST_F(RepairTest, ADatasetOpenHereIsNotRepaired) {
  MakeShuffled();
  for (int16_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Open(name_, mode, &handle_), KST_OK);
    // Taken after the open, so that whatever opening does to the files is not blamed on the
    // repair.
    const auto before = Folder();
    EXPECT_EQ(Fix(name_), KST_ACCESS_DENIED);
    EXPECT_EQ(Changed(before), std::vector<std::string>{});
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
  }
}

TEST_F(RepairTest, SpareGroupsStaySpareWhateverTheyHold) {
  // A released group leaves its old contents in the spare slot: here a copy of group 2.
  MakeImage({Records({"A1"}), Records({"B1"})}, 1);
  // Offset 2 * 1024 is the start of physical group 3, the spare one. Were it taken for a group in
  // use because it has entries, B1 would appear twice.
  PatchFile('D', 2 * 1024, Image(BuildGroup(1024, Records({"B1"}))));
  const std::string old_map = Bytes('M');
  DamageMap();
  ASSERT_EQ(Fix(name_), KST_OK);
  EXPECT_EQ(Bytes('M'), ExpectedMap(old_map, 2, 1, {1, 2, 3}));
  ASSERT_EQ(Open(name_, 0, &handle_), KST_OK);
  EXPECT_EQ(PrimaryKeys(), (std::vector<std::string>{"A1", "B1"}));
}

TEST_F(RepairTest, AnEmptyOnlyGroupStaysInUse) {
  ASSERT_EQ(Create(name_, 10, 1024, 3), KST_OK);
  const std::string old_map = Bytes('M');
  ASSERT_EQ(Fix(name_), KST_OK);
  // Three groups less two spare leave one in use. It is empty, but it is not turned into a spare
  // group, since no group would then be left for the first record.
  EXPECT_EQ(Bytes('M'), ExpectedMap(old_map, 1, 2, {1, 2, 3}));
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  EXPECT_EQ(PutRaw("K1", StringRecord({"K1"})), KST_OK);
}

TEST_F(RepairTest, GroupsBeyondTheHeadersCountAreCountedFromTheDataFile) {
  MakeImage({Records({"B1"}), Records({"A1"})});
  PatchFile('D', 2 * 1024, Image(BuildGroup(1024, Records({"C1"}))) + Image(BuildGroup(1024, {})));
  const std::string old_map = Bytes('M');
  ASSERT_EQ(Fix(name_), KST_OK);
  // The data file now has four groups while the header still counts two. Group 3 joins the groups
  // in use and the empty group 4 at the end becomes spare. A1 lies on 2, B1 on 1 and C1 on 3.
  EXPECT_EQ(Bytes('M'), ExpectedMap(old_map, 3, 1, {2, 1, 3, 4}));
}

TEST_F(RepairTest, ADatasetWithoutALockFileIsRepairedWithoutOne) {
  MakeShuffled();
  DamageMap();
  ASSERT_EQ(std::remove(File('L').c_str()), 0);
  ASSERT_EQ(Fix(name_), KST_OK);
  EXPECT_EQ(MapEntries(), (std::vector<uint32_t>{3, 1, 4, 2, 5}));
  EXPECT_FALSE(FileExistsAt(File('L')));
}

TEST_F(RepairTest, OlderSignatureIsBroughtUpToDate) {
  MakeShuffled();
  PatchFile('M', 0, std::string(kOlderSignature.data(), 8));
  ASSERT_EQ(Fix(name_), KST_OK);
  EXPECT_EQ(Bytes('M').substr(0, 8), std::string(kSignature.data(), 8));
}

TEST_F(RepairTest, BadInputAnswersWithAStatusAndChangesNothing) {
  MakeShuffled();
  int16_t mode = 0;
  HostString name(name_);
  EXPECT_EQ(api::Fix(name.cptr(), nullptr), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::Fix(nullptr, &mode), 99);
  EXPECT_EQ(Fix(""), 99);
  EXPECT_EQ(Fix(std::string(300, 'a')), 99);
  EXPECT_EQ(Fix(Path("missing/addr")), 99);
  EXPECT_EQ(Fix(Path("absent")), 99);

  const std::string map = Bytes('M'), data = Bytes('D');
  struct Case {
    const char* what;
    char file;
    size_t offset;
    std::string bytes;  // written there; "" cuts the file at the offset
    int16_t expected;
  };
  // Numbers are stored low byte first, so E8 03 is 1000 and 00 01 is 256. Five spare groups equal
  // the five in the data file and would leave none in use.
  const Case cases[] = {
      {"signature", 'M', 0, "KESTR99", KST_BAD_FILE},
      {"header cut short", 'M', 1000, "", 99},
      {"group size 0", 'M', 12, std::string("\x00\x00", 2), KST_BAD_FILE},
      {"group size 64", 'M', 12, std::string("\x40\x00", 2), KST_BAD_FILE},
      {"group size 65535", 'M', 12, std::string("\xFF\xFF", 2), KST_BAD_FILE},
      {"key size 0", 'M', 28, std::string("\x00\x00", 2), KST_BAD_FILE},
      {"key size 1000", 'M', 28, std::string("\xE8\x03", 2), KST_BAD_FILE},
      {"spare groups fill the data file", 'M', 34, std::string("\x05\x00", 2), KST_BAD_FILE},
      {"spare groups beyond the data file", 'M', 34, std::string("\x00\x01", 2), KST_BAD_FILE},
      {"data file shorter than one group", 'D', 1000, "", KST_BAD_FILE},
      {"data file empty", 'D', 0, "", KST_BAD_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case may damage either file, so both are put back each round.
    WriteWholeFile(File('M'), map);
    WriteWholeFile(File('D'), data);
    // This is why the zero bytes in the table are given with an explicit length: a plain
    // "\x00\x00" would be an empty string and cut the file here instead of patching it.
    if (c.bytes.empty()) {
      WriteWholeFile(File(c.file), Bytes(c.file).substr(0, c.offset));
    } else {
      PatchFile(c.file, c.offset, c.bytes);
    }
    const auto before = Folder();
    EXPECT_EQ(Fix(name_), c.expected);
    EXPECT_EQ(Changed(before), std::vector<std::string>{});
  }
  WriteWholeFile(File('M'), map);
  ASSERT_EQ(std::remove(File('D').c_str()), 0);
  const auto before = Folder();
  // A data file that is not there has its own number, unlike one that is too short.
  EXPECT_EQ(Fix(name_), 97);
  EXPECT_EQ(Changed(before), std::vector<std::string>{});
}

}  // namespace
}  // namespace kdx::test
