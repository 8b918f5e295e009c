// KdxVal: the walk over every group of the data file, the report items of each build, the bound
// on the report, and cancelling from the events the walk dispatches.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/maint/maint_fixture.h"

namespace kdx::test {
namespace {

// Sent as the mode, this asks a validation already in progress to stop, so the tests send it from
// inside the events that walk dispatches.
constexpr int16_t kCancel = -1;

// Groups are 1024 bytes long, so group n starts at byte (n - 1) * 1024 of the data file; the
// patches and expected items below are computed from that.
class ValidateTest : public MaintTest {
 protected:
  // Three sound groups in use.
  void MakeThreeGroups() {
    ASSERT_EQ(Create(name_, 10), KST_OK);
    WriteThreeGroups();
  }
  // Separate from the create so that a loop can put sound groups back over damaged ones.
  void WriteThreeGroups() {
    WriteDatasetImage(Path("ADDR"),
                      {Records({"A1", "A2"}), Records({"B1", "B2"}), Records({"C1"})});
  }
  // The reports are compared exactly, so the padding and the closing comma matter. Group 2 at
  // offset 1024 with check 5 gives 31 characters in the 16-bit build and 65 in the 32-bit build.
  static std::string BadGroupItem(int group, int offset, int check) {
    char item[96];
    if constexpr (kBuild16) {
      std::snprintf(item, sizeof item, "Err=%d Grp=%5d Goff=%9d,", check, group, offset);
    } else {
      std::snprintf(item, sizeof item, "  Pgroup = %5d  Length =  1024, Offset = %9d  Status = %d,",
                    group, offset, check);
    }
    return item;
  }
  // `expected` is the header's count of groups in use and `found` is what the walk met in the data
  // file, so either can be the larger.
  static std::string Summary(int expected, int found) {
    return "Groups Expected = " + std::to_string(expected) +
           ",Groups Found    = " + std::to_string(found) + ",";
  }
};

TEST_F(ValidateTest, SoundDatasetReportsOnlyTheEndAndTheSummary) {
  MakeThreeGroups();
  const Validation v = Val(name_);
  EXPECT_EQ(v.status, KST_OK);
  EXPECT_EQ(v.report, "-EOF-," + Summary(3, 3));
}

TEST_F(ValidateTest, TwoMoreFullGroupsThanTheHeaderCountsAreWalkedToo) {
  MakeThreeGroups();
  // The patch starts where the file ends and makes it grow from 3072 to 5120 bytes: groups 4 and
  // 5, the second one empty. The header still counts 3, so a walk bounded by the header would miss
  // them.
  PatchFile('D', 3 * 1024, Image(BuildGroup(1024, Records({"D1"}))) + Image(BuildGroup(1024, {})));
  const Validation v = Val(name_);
  EXPECT_EQ(v.status, KST_OK);
  EXPECT_EQ(v.report, "-EOF-," + Summary(3, 5)) << "sound groups get no item";
}

TEST_F(ValidateTest, DataFileEndingInsideAGroup) {
  MakeThreeGroups();
  // This leaves 2348 bytes, two whole groups and 300 bytes of the third. The partial group gets an
  // error item and still counts as found.
  WriteWholeFile(File('D'), Bytes('D').substr(0, 2 * 1024 + 300));
  const Validation v = Val(name_);
  EXPECT_EQ(v.status, KST_OK);
  EXPECT_EQ(v.report, std::string(kBuild16 ? "Read Error Grp=3," : "Group 3 read error,") +
                          "-EOF-," + Summary(3, 3));
}

TEST_F(ValidateTest, BadGroupsGetAnItemWithTheBuildsCheck) {
  struct Patch {
    size_t offset;  // in group 2
    std::string bytes;
  };
  struct Case {
    const char* what;
    std::vector<Patch> patches;
    int check32;  // 0: sound
    int check16;
  };
  const std::string longest("\xFB\x01", 2);  // (1024 - 10) / 2
  // In the chained case the entry at 4 leads to 4 + 507 = 511, that one to 1018, and 1018 + 507 =
  // 1525 lies past 1024, hence check 3. The 1 after xx is the key length of each planted entry,
  // since 0 there is the case of check 2. With the word at offset 0 and the used length both
  // wrong, check 5 wins over 4. The strings give their size because a plain literal would end at
  // its first zero byte.
  const Case cases[] = {
      {"used length 9", {{2, std::string("\x09\x00", 2)}}, 5, 5},
      {"entry length 5", {{4, std::string("\x05\x00", 2)}}, 1, 1},
      {"entry length above the longest", {{4, std::string("\xFC\x01", 2)}}, 1, 1},
      {"key length 0", {{8, std::string("\x00", 1)}}, 2, 2},
      {"entry past the end",
       {{4, longest}, {511, longest + "xx\x01"}, {1018, longest + "xx\x01"}},
       3,
       3},
      {"word at offset 0", {{0, std::string("\x01\x00", 2)}}, 0, 4},
      {"word at offset 0 and used length wrong",
       {{0, std::string("\x01\x00", 2)}, {2, std::string("\x09\x00", 2)}},
       5,
       5},
      {"used length past the group", {{2, std::string("\x00\x05", 2)}}, 5, 5},
  };
  MakeThreeGroups();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the patches of earlier cases would still be in group 2.
    WriteThreeGroups();
    for (const Patch& p : c.patches) PatchFile('D', 1024 + p.offset, p.bytes);
    const int check = kBuild16 ? c.check16 : c.check32;
    const Validation v = Val(name_);
    EXPECT_EQ(v.status, KST_OK);
    EXPECT_EQ(v.report,
              (check != 0 ? BadGroupItem(2, 1024, check) : "") + "-EOF-," + Summary(3, 3));
  }
}

// The open's own check of the first group against the first-key file would refuse these; the
// validation reports the group like any other instead, and still writes nothing.
TEST_F(ValidateTest, ADamagedFirstGroupIsReportedNotRefused) {
  const struct {
    const char* what;
    size_t offset;
    std::string bytes;
    int check;
  } cases[] = {
      {"used length 9", 2, std::string("\x09\x00", 2), 5},
      {"entry length 5", 4, std::string("\x05\x00", 2), 1},
  };
  MakeThreeGroups();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteThreeGroups();
    PatchFile('D', c.offset, c.bytes);
    // Taken after the damage, so the comparison shows only what the validation does.
    const auto before = Folder();
    const Validation v = Val(name_);
    EXPECT_EQ(v.status, KST_OK);
    EXPECT_EQ(v.report, BadGroupItem(1, 0, c.check) + "-EOF-," + Summary(3, 3));
    EXPECT_EQ(Changed(before), std::vector<std::string>{});
  }
}

TEST_F(ValidateTest, ValidationWritesNothing) {
  MakeThreeGroups();
  PatchFile('D', 1024 + 2, std::string("\x09\x00", 2));
  const auto before = Folder();
  ASSERT_EQ(Val(name_).status, KST_OK);
  EXPECT_EQ(Changed(before), std::vector<std::string>{});

  ASSERT_EQ(std::remove(File('L').c_str()), 0);
  const auto without_lock_file = Folder();
  ASSERT_EQ(Val(name_).status, KST_OK);
  EXPECT_EQ(Changed(without_lock_file), std::vector<std::string>{})
      << "the lock file the open made is gone again";
}

TEST_F(ValidateTest, TheReportStaysWithinItsBufferWhateverTheBadGroups) {
  MakeImage({Records({"A1"})});
  // 2999 bad groups after the one in use: more items than fit in either build's texts.
  std::string bad = Image(BuildGroup(1024, {}));
  // Byte 2 is the low byte of the used length, so every copy fails with check 5.
  bad[2] = 9;
  std::string tail;
  for (int i = 0; i < 2999; ++i) tail += bad;
  // The items would need 2999 * 31 = 92969 characters in the 16-bit build and 2999 * 65 = 194935
  // in the 32-bit build, both above 65535.
  PatchFile('D', 1024, tail);

  const Validation v = Val(name_);
  ASSERT_EQ(v.status, KST_OK);
  EXPECT_LE(v.report.size(), 65535u);
  const std::string item = BadGroupItem(2, 1024, 5);
  EXPECT_EQ(v.report.substr(0, item.size()), item);
  size_t items = 0;
  for (size_t at = v.report.find(kBuild16 ? "Err=" : "Pgroup"); at != std::string::npos;
       at = v.report.find(kBuild16 ? "Err=" : "Pgroup", at + 1)) {
    ++items;
  }
  // Bad groups whose items did not fit are only counted: with 1000 items in the report this would
  // say 1999. The walk itself still goes on to group 3000.
  const std::string more = "-EOF-,More bad groups = " + std::to_string(2999 - items) + ",";
  EXPECT_GT(items, 900u);
  EXPECT_EQ(v.report.substr(v.report.size() - more.size() - Summary(1, 3000).size()),
            more + Summary(1, 3000));
}

TEST_F(ValidateTest, CancelFromTheEventsEndsTheWalk) {
  MakeImage({Records({"A1"}), Records({"B1"}), Records({"C1"}), Records({"D1"}), Records({"E1"}),
             Records({"F1"}), Records({"G1"})});
  // The cancel arrives in the event before group 3, yet that group is still walked. The walk stops
  // after it, so the report has no end marker.
  OnEvent([this](int event) {
    if (event == 3) EXPECT_EQ(Val("", kCancel).status, KST_OK);
  });
  const Validation v = Val(name_);
  // Events come before groups 1, 2, 3 (32-bit: then 4, 6, 7; 16-bit: before every group).
  EXPECT_EQ(v.status, kBuild16 ? KST_INTERUPTED : KST_OK);
  EXPECT_EQ(v.report, Summary(7, 3)) << "the report covers the groups walked";
  EXPECT_EQ(events(), 3);

  // An empty step leaves the hook set and restarts the count at 0, so the events of a full walk
  // can be counted.
  OnEvent(nullptr);
  EXPECT_EQ(Val(name_).report, "-EOF-," + Summary(7, 7)) << "the cancel ended with the walk";
  EXPECT_EQ(events(), kBuild16 ? 8 : 7) << "no event before group 5";
}

TEST_F(ValidateTest, CancelWhileNoValidationRunsIsIgnored) {
  MakeThreeGroups();
  EXPECT_EQ(Val(name_, kCancel).status, KST_OK);
  EXPECT_EQ(Val("", kCancel).status, KST_OK) << "mode -1 looks at nothing else";
  EXPECT_EQ(Val(name_).report, "-EOF-," + Summary(3, 3));
}

TEST_F(ValidateTest, ValidationStartedFromTheEventsOfAnother) {
  MakeThreeGroups();
  // Neither build expects this report, so the test fails if the event never comes.
  Validation inner{-1, ""};
  OnEvent([&](int event) {
    if (event == 1) inner = Val(name_);
  });
  EXPECT_EQ(Val(name_).status, KST_OK);
  if constexpr (kBuild16) {
    EXPECT_EQ(inner.status, KST_BUSY);
    EXPECT_EQ(inner.report, "old");
  } else {
    EXPECT_EQ(inner.status, KST_OK);
    EXPECT_EQ(inner.report, "-EOF-," + Summary(3, 3)) << "it dispatches nothing itself";
  }
}

TEST_F(ValidateTest, AWalkStoppingEarlyEndsWithTheLastGroupsStatusInTheSixteenBitBuild) {
  struct Case {
    platform::Op op;
    const char* item;  // the group number follows
    const char* tail;
    int16_t status16;
  };
  const Case cases[] = {
      {platform::Op::kRead, kBuild16 ? "Read Error Grp=" : "Group ",
       kBuild16 ? "," : " read error,", 1},
      {platform::Op::kSeek, kBuild16 ? "Seek Error Grp=" : "Group ",
       kBuild16 ? "," : " seek error,", 14},
  };
  MakeThreeGroups();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    // From the first group on every such call on the data file fails: no group is found and the
    // limit never grows.
    env_.Reset();
    // The rule is added at the first event, when the open is over, so the failures hit the walk
    // and not the opening of the dataset.
    OnEvent([&](int event) {
      if (event == 1) env_.AddRule({.op = c.op, .path_contains = "ADDR.ISD", .times = -1});
    });
    const Validation v = Val(name_);
    EXPECT_EQ(v.status, kBuild16 ? c.status16 : int16_t{KST_OK});
    std::string expected;
    // A failing call does not end the walk: it goes on to the next group up to the header's 3,
    // which gives three items.
    for (int group = 1; group <= 3; ++group) expected += c.item + std::to_string(group) + c.tail;
    EXPECT_EQ(v.report, expected + Summary(3, 0));
  }
}

TEST_F(ValidateTest, BadInputAnswersWithAStatusAndKeepsTheReport) {
  MakeThreeGroups();
  HostString name(name_), report("old");
  int16_t mode = 0;
  EXPECT_EQ(api::Val(name.cptr(), report.ptr(), nullptr), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::Val(name.cptr(), nullptr, &mode), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::Val(nullptr, report.ptr(), &mode), KST_DOS_ERROR);
  EXPECT_EQ(report.text(), "old");
  EXPECT_EQ(Val(name_, 7).status, KST_OK) << "other modes validate";

  EXPECT_EQ(Val(Path("missing/addr")).status, KST_DOS_ERROR);
  EXPECT_EQ(Val(Path("absent")).status, KST_DOS_ERROR);
  const std::string header = Bytes('M');
  struct Case {
    const char* what;
    size_t offset;
    std::string bytes;
  };
  // Offset 12 holds the group size and offset 14 the groups in use, low byte first: \x40\x00 is 64
  // and \x00\x10 is 4096, against three map entries.
  const Case damaged[] = {
      {"signature", 0, "KESTR99"},
      {"group size 0", 12, std::string("\x00\x00", 2)},
      {"group size 64", 12, std::string("\x40\x00", 2)},
      {"groups in use 0", 14, std::string("\x00\x00", 2)},
      {"more groups than the map holds", 14, std::string("\x00\x10", 2)},
  };
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.what);
    std::string map = header;
    map.replace(c.offset, c.bytes.size(), c.bytes);
    WriteWholeFile(File('M'), map);
    const Validation v = Val(name_);
    EXPECT_NE(v.status, KST_OK);
    EXPECT_EQ(v.report, "old");
  }
  // The good header has to be back first, or the last case's damage would refuse the call before
  // the short data file is walked.
  WriteWholeFile(File('M'), header);
  WriteWholeFile(File('D'), Bytes('D').substr(0, 500));
  // A data file shorter than one group is described, as any group read in part.
  const Validation short_file = Val(name_);
  // The data ends inside group 1, which stops the walk there: groups 2 and 3 get no item, unlike
  // when the calls themselves fail.
  EXPECT_EQ(short_file.status, KST_OK);
  EXPECT_EQ(short_file.report, std::string(kBuild16 ? "Read Error Grp=1," : "Group 1 read error,") +
                                   "-EOF-," + Summary(3, 1));
  ASSERT_EQ(std::remove(File('M').c_str()), 0);
  const Validation without_map = Val(name_);
  EXPECT_NE(without_map.status, KST_OK);
  EXPECT_EQ(without_map.report, "old");
}

}  // namespace
}  // namespace kdx::test
