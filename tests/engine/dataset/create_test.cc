/*
 * Runs Create, then reads the file set (ISD, ISM, ISF, ISL) back from disk and compares it with an
 * expected header and expected bytes. The fixture's env_ sets the cluster size, free space, volume
 * kind and faults that Create meets. Where the 16-bit and 32-bit builds differ, kBuild16 picks the
 * expected result, so one source serves both. Loops that reuse the dataset name remove the set
 * with Kill or check what a failed create left behind, because an existing dataset is refused.
 */
#include <gtest/gtest.h>

#include "engine/base/little_endian.h"
#include "engine/files/header.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

using platform::FaultRule;
using platform::Op;

// Create is given the lower-case "addr" while File() looks for "ADDR.", so the tests also depend
// on the engine upper-casing the last part of the name.
class CreateTest : public EngineTest {
 protected:
  std::string File(const char* extension) const { return Path(std::string("ADDR.") + extension); }
  Header ReadHeader() const {
    const std::string bytes = ReadWholeFile(File("ISM"));
    HeaderBytes raw{};
    EXPECT_GE(bytes.size(), kHeaderSize);
    // EXPECT_GE does not stop the function, so the length is clamped: a short map file fails the
    // test but is not read past its end, and the rest of raw stays zero.
    std::copy_n(bytes.begin(), std::min(bytes.size(), kHeaderSize), raw.begin());
    return DecodeHeader(raw);
  }
  // The files of the set that exist, by extension ("" when none).
  std::string FilesLeft() const {
    std::string left;
    for (const char* extension : {"ISD", "ISM", "ISF", "ISL"}) {
      if (FileExistsAt(File(extension))) left += std::string(left.empty() ? "" : " ") + extension;
    }
    return left;
  }
  const std::string name_ = Path("addr");
};

// The header and note a new dataset with the descriptor "$" and primary key length 10 gets: the
// key size raised to the widest composite key (13 + 2), the descriptor note first of all.
Header ExpectedHeader(uint16_t initial_groups) {
  Header h = NewHeader(1024, 10, initial_groups, kBuild16 ? 1 : 0);  // 16-bit: growth 0 is 1
  h.key_size = 15;
  // The digits sit in a literal of their own because a hex escape takes every hex digit that
  // follows, so "\x0413" would be one escape. The 13 is the key size before the 2 is added, hence
  // 15 in key_size. The note is 6 + 4 = 10 bytes, which makes note_used 11.
  const std::string note = std::string("\x04\x04\x0F\x0E\x17\x04", 6) + "13,$";
  std::copy(note.begin(), note.end(), h.notes.begin());
  h.note_used = static_cast<uint16_t>(1 + note.size());
  return h;
}

TEST_F(CreateTest, WritesTheFileSetByteForByte) {
  ASSERT_EQ(Create(name_, 10, 1024, 3, 0), KST_OK);

  HeaderBytes expected;
  EncodeHeader(ExpectedHeader(3), &expected);
  const std::string map = ReadWholeFile(File("ISM"));
  ASSERT_EQ(map.size(), kHeaderSize + 3 * 4);
  EXPECT_EQ(map.substr(0, kHeaderSize), std::string(expected.begin(), expected.end()));
  // One 4-byte entry per group, 3 * 4 = 12 bytes; only the first group's entry is set. The length
  // is passed because the string would otherwise end at the first zero byte.
  EXPECT_EQ(map.substr(kHeaderSize), std::string("\1\0\0\0\0\0\0\0\0\0\0\0", 12));

  const std::string data = ReadWholeFile(File("ISD"));
  ASSERT_EQ(data.size(), 3u * 1024);
  for (size_t g = 0; g < 3; ++g) {
    std::string group(1024, '\0');
    group[2] = 10;  // an empty group's used bytes
    EXPECT_EQ(data.substr(g * 1024, 1024), group) << g;
  }
  // One zeroed record per group, as wide as the raised key size of 15 and not the key length of
  // 10.
  EXPECT_EQ(ReadWholeFile(File("ISF")), std::string(3 * 15, '\0'));
  EXPECT_TRUE(FileExistsAt(File("ISL")));

  const Header h = ReadHeader();
  EXPECT_EQ(h.groups_in_use, 1);
  EXPECT_EQ(h.spare_groups, 2);
  EXPECT_EQ(h.note_end, 1012);
}

TEST_F(CreateTest, InitialGroupsZeroMeansOne) {
  ASSERT_EQ(Create(name_, 10, 1024, 0, 0), KST_OK);
  const Header h = ReadHeader();
  EXPECT_EQ(h.initial_groups, 1);
  EXPECT_EQ(h.groups_in_use, 1);
  EXPECT_EQ(h.spare_groups, 0);
  EXPECT_EQ(ReadWholeFile(File("ISD")).size(), 1024u);
  EXPECT_EQ(ReadWholeFile(File("ISM")).size(), kHeaderSize + 4);
}

TEST_F(CreateTest, KeyLength255GivesKeySize255) {
  ASSERT_EQ(Create(name_, 255, 1024, 2, 0), KST_OK);
  const Header h = ReadHeader();
  // The note keeps the key size as create set it; the descriptor then adds 2.
  EXPECT_EQ(std::string(h.notes.begin() + 6, h.notes.begin() + 10), "255,");
  // 255 is already wider than 13, so only the 2 is added and the result may pass 255. Both
  // first-key records take that width, 514 bytes in all.
  EXPECT_EQ(h.key_size, 257);
  EXPECT_EQ(ReadWholeFile(File("ISF")).size(), 2u * 257);
}

TEST_F(CreateTest, GroupSizeZeroTakesAFittingClusterSize) {
  const struct {
    uint32_t cluster;
    uint16_t group;
  } cases[] = {{4096, 4096}, {2048, 2048}, {32768, 32768}, {1024, 2048}, {65536, 2048}, {0, 2048}};
  // A cluster size is taken as it is from 2048 to 32768 in these cases. 1024, 65536 (too big for
  // the 16-bit field) and 0 all fall back to 2048.
  for (const auto& c : cases) {
    env_.SetClusterSize(c.cluster);
    ASSERT_EQ(Create(name_, 8, 0, 1, 0), KST_OK) << c.cluster;
    EXPECT_EQ(ReadHeader().group_size, c.group) << c.cluster;
    // Without this the next round would meet an existing dataset and be refused.
    ASSERT_EQ(Kill(name_), KST_OK);
  }
}

TEST_F(CreateTest, FifthValueBitZero) {
  ASSERT_EQ(Create(name_, 10, 1024, 1, 1), KST_OK);
  // Both builds store 1 here, though for different reasons: a flag in one, the growth in the
  // other.
  EXPECT_EQ(ReadHeader().header_flags, 1);
  // The 32-bit build makes no first-key file; the 16-bit build takes the value as growth.
  EXPECT_EQ(FileExistsAt(File("ISF")), kBuild16);
  // In the 32-bit build the set has no first-key file at this point, and Kill must still answer
  // KST_OK.
  EXPECT_EQ(Kill(name_), KST_OK);
  EXPECT_FALSE(FileExistsAt(File("ISD")));
  EXPECT_FALSE(FileExistsAt(File("ISL")));
}

TEST_F(CreateTest, SixteenBitGrowthZeroBecomesOne) {
  ASSERT_EQ(Create(name_, 10, 1024, 1, 0), KST_OK);
  EXPECT_EQ(ReadHeader().header_flags, kBuild16 ? 1 : 0);
}

TEST_F(CreateTest, RefusesBadArgumentsBeforeTouchingFiles) {
  const struct {
    int16_t key_length, group_size, initial_groups, fifth;
    int16_t status_32, status_16;
  } cases[] = {
      {0, 1024, 1, 0, KST_BAD_PARAMETER_VALUE, KST_BAD_PARAMETER_VALUE},
      {256, 1024, 1, 0, KST_BAD_PARAMETER_VALUE, KST_BAD_PARAMETER_VALUE},
      {-1, 1024, 1, 0, KST_BAD_PARAMETER_VALUE, KST_BAD_PARAMETER_VALUE},
      {10, 1024, 16384, 0, KST_BAD_PARAMETER_VALUE, KST_BAD_PARAMETER_VALUE},
      {10, 1024, -1, 0, KST_BAD_PARAMETER_VALUE, KST_BAD_PARAMETER_VALUE},
      {10, 100, 1, 0, KST_BAD_FILE, KST_BAD_PARAMETER_VALUE},  // 32-bit: refused by the open
      {10, 1023, 1, 0, KST_BAD_FILE, KST_BAD_PARAMETER_VALUE},
      {10, 1024, 1, 16387, KST_OK, KST_BAD_PARAMETER_VALUE},
      {10, 1024, 1, -1, KST_OK, KST_BAD_PARAMETER_VALUE},
  };
  for (const auto& c : cases) {
    const int16_t status = Create(name_, c.key_length, c.group_size, c.initial_groups, c.fifth);
    EXPECT_EQ(status, kBuild16 ? c.status_16 : c.status_32)
        << c.key_length << " " << c.group_size << " " << c.initial_groups << " " << c.fifth;
    // KST_BAD_FILE comes from the open, later than the argument checks, so the set is removed as
    // after a success. The other refusals must come so early that not even the lock file was made.
    if (status == KST_OK || status == KST_BAD_FILE) {
      ASSERT_EQ(Kill(name_), KST_OK);
    } else {
      EXPECT_FALSE(FileExistsAt(File("ISL")));
    }
  }
}

TEST_F(CreateTest, GroupSize32768ArrivesNegative) {
  // 32768 does not fit in an int16_t. -32768 has the same 16 bits (0x8000), which read as unsigned
  // give 32768.
  ASSERT_EQ(Create(name_, 10, -32768, 1, 0), KST_OK);
  EXPECT_EQ(ReadHeader().group_size, 32768);
}

TEST_F(CreateTest, NamesThatCannotBeUsed) {
  int16_t key = 10, group = 1024, groups = 1, fifth = 0;
  HostString descriptor("$");
  EXPECT_EQ(api::Create(nullptr, &key, &group, &groups, &fifth, descriptor.cptr()), KST_DOS_ERROR);
  HostString none;
  EXPECT_EQ(api::Create(none.cptr(), &key, &group, &groups, &fifth, descriptor.cptr()),
            KST_DOS_ERROR);
  // A handle value made up here, not obtained from a HostString. It gets a different status from a
  // null or empty name.
  const HSTR forged = 0x7654321;
  EXPECT_EQ(api::Create(&forged, &key, &group, &groups, &fifth, descriptor.cptr()),
            KST_BAD_PARAMETER_VALUE);
  // The name is a real string this time ("$" is borrowed for it), so what is left to refuse is the
  // null key length and the null descriptor.
  EXPECT_EQ(api::Create(descriptor.cptr(), nullptr, &group, &groups, &fifth, nullptr),
            KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(Create(Path(std::string(250, 'n')), 10), KST_DOS_ERROR);  // full path over 255
  EXPECT_EQ(Create(std::string(256, 'n'), 10), KST_DOS_ERROR);        // refused before the copy
  EXPECT_EQ(Create(Path("no-such-folder/addr"), 10), KST_DOS_ERROR);
}

TEST_F(CreateTest, AnExistingDatasetIsNotOverwritten) {
  ASSERT_EQ(Create(name_, 10), KST_OK);
  const std::string before = ReadWholeFile(File("ISM"));
  // The name differs only in case and so means the same files. The key length differs too, so an
  // overwritten map file would show up in the comparison below.
  EXPECT_EQ(Create(Path("ADDR"), 20), KST_ALREADY_EXISTS);
  EXPECT_EQ(ReadWholeFile(File("ISM")), before);
}

TEST_F(CreateTest, NotEnoughFreeSpaceRemovesTheLockFile) {
  // 32-bit need: groups * (G + key length + 4) + 6 * G; 16-bit: (groups + growth + 5) * G +
  // (key length + 4) * groups.
  const uint64_t need = kBuild16 ? (2 + 1 + 5) * 1024 + 14 * 2 : 2 * (1024 + 14) + 6 * 1024;
  env_.SetFreeBytes(need - 1);
  EXPECT_EQ(Create(name_, 10, 1024, 2, 0), KST_DISK_FULL);
  EXPECT_FALSE(FileExistsAt(File("ISL")));
  EXPECT_FALSE(FileExistsAt(File("ISD")));
  env_.SetFreeBytes(need);
  EXPECT_EQ(Create(name_, 10, 1024, 2, 0), KST_OK);
}

TEST_F(CreateTest, ANetworkVolumeCountsAsUnlimited) {
  env_.SetVolumeKind(platform::VolumeKind::kNetwork);
  // Zero free bytes would give KST_DISK_FULL on a volume whose space is counted.
  env_.SetFreeBytes(0);
  EXPECT_EQ(Create(name_, 10), KST_OK);
}

TEST_F(CreateTest, FailuresOfEachStep) {
  // Each row breaks one step of Create. skip lets that many matching operations through first and
  // times = -1 fails all later ones, so the rows depend on the order of the writes: the map file
  // gets its header, then the map entries, then the descriptor note (skip 0, 1 and 2). A change to
  // that order or to the number of writes moves the faults to other steps.
  const struct {
    const char* what;
    FaultRule rule;
    int16_t status;
    int extended_16;  // 0: not checked
  } cases[] = {
      {"data file",
       {.op = Op::kCreate, .path_contains = ".ISD", .error = platform::kErrAccessDenied},
       KST_DOS_ERROR,
       305},
      {"map file",
       {.op = Op::kCreate, .path_contains = ".ISM", .error = platform::kErrAccessDenied},
       KST_DOS_ERROR,
       405},
      {"first-key file",
       {.op = Op::kCreate, .path_contains = ".ISF", .error = platform::kErrAccessDenied},
       KST_DOS_ERROR,
       0},
      {"lock file",
       {.op = Op::kCreate, .path_contains = ".ISL", .error = platform::kErrAccessDenied},
       KST_DOS_ERROR,
       0},
      // A full disk (or file-size limit) is KST_DISK_FULL on every write.
      {"first-key record",
       {.op = Op::kWrite, .path_contains = ".ISF", .times = -1, .error = platform::kErrDiskFull},
       KST_DISK_FULL,
       0},
      {"short first-key record",
       {.op = Op::kWrite,
        .path_contains = ".ISF",
        .times = -1,
        .error = platform::kErrNone,
        .short_to = 3},
       KST_DISK_ERROR,
       0},
      {"second group",
       {.op = Op::kWrite,
        .path_contains = ".ISD",
        .skip = 1,
        .times = -1,
        .error = platform::kErrDiskFull},
       KST_DISK_FULL,
       0},
      {"header",
       {.op = Op::kWrite, .path_contains = ".ISM", .times = -1, .error = platform::kErrDiskFull},
       KST_DISK_FULL,
       0},
      {"map entries",
       {.op = Op::kWrite,
        .path_contains = ".ISM",
        .skip = 1,
        .times = -1,
        .error = platform::kErrNone,
        .short_to = 1},
       KST_DISK_FULL,
       0},
      {"out of handles",
       {.op = Op::kCreate, .path_contains = ".ISM", .error = platform::kErrTooManyOpenFiles},
       KST_OUT_OF_FILE_HANDLES,
       404},
      {"full path", {.op = Op::kFullPath, .error = platform::kErrPathNotFound}, KST_DOS_ERROR, 201},
      {"lock file reopened",
       {.op = Op::kOpen, .path_contains = ".ISL", .error = platform::kErrAccessDenied},
       KST_DOS_ERROR,
       0},
      {"new dataset opened",
       {.op = Op::kOpen,
        .path_contains = ".ISD",
        .skip = 1,
        .error = platform::kErrTooManyOpenFiles},
       KST_OUT_OF_FILE_HANDLES,
       0},
      {"descriptor note written",
       {.op = Op::kWrite,
        .path_contains = ".ISM",
        .skip = 2,
        .times = -1,
        .error = platform::kErrDiskFull},
       KST_DISK_FULL,
       0},
  };
  // A full disk stays full: write faults apply to every retry.
  for (const auto& c : cases) {
    env_.Reset();
    env_.UseProfileTable(true);
    env_.AddRule(c.rule);
    EXPECT_EQ(Create(name_, 10, 1024, 3, 0), c.status) << c.what;
    if (kBuild16 && c.extended_16 != 0) {
      EXPECT_EQ(Library().extended_error, c.extended_16) << c.what;
    }
    // The rule must go before the retry, or one with times = -1 would fail that create as well.
    env_.Reset();
    // Every file the failed create made is gone, so the retry is a plain create.
    EXPECT_EQ(FilesLeft(), "") << c.what;
    EXPECT_EQ(Create(name_, 10, 1024, 3, 0), KST_OK) << c.what << ", retried";
    ASSERT_EQ(Kill(name_), KST_OK);
  }
}

TEST_F(CreateTest, AFailedCreateKeepsALockFileThatWasThere) {
  // A lone lock file does not count as an existing dataset: Create gets as far as the descriptor
  // "?" and answers KST_BAD_FORMAT, not KST_ALREADY_EXISTS. Its cleanup may delete only files it
  // made itself.
  WriteWholeFile(File("ISL"), "");
  EXPECT_EQ(Create(name_, 10, 1024, 1, 0, "?"), KST_BAD_FORMAT);
  EXPECT_EQ(FilesLeft(), "ISL");
}

TEST_F(CreateTest, SixteenBitCreateNeedsAKnownVolume) {
  // With every volume query failing, the 16-bit build refuses with an extended error, while the
  // 32-bit build fails as if the disk were full.
  env_.AddRule({.op = Op::kQueryVolume, .times = -1, .error = platform::kErrPathNotFound});
  const int16_t status = Create(name_, 10);
  if constexpr (kBuild16) {
    EXPECT_EQ(status, KST_ACCESS_DENIED);
    EXPECT_EQ(Library().extended_error, 5);
  } else {
    EXPECT_EQ(status, KST_DISK_FULL);  // no free space can be determined
  }
}

// Fail the Nth transfer for N = 1, 2, ... until create gets through: every run before that
// must report a failure.
TEST_F(CreateTest, EveryWriteFailureIsReported) {
  // Round n lets n writes through and fails all later ones, so the first success comes when n
  // reaches the number of writes Create makes. That must be at least 5.
  for (int n = 0;; ++n) {
    env_.Reset();
    env_.UseProfileTable(true);
    env_.AddRule({.op = Op::kWrite, .skip = n, .times = -1, .error = platform::kErrDiskFull});
    const int16_t status = Create(name_, 10, 1024, 4, 0);
    env_.Reset();
    if (status == KST_OK) {
      EXPECT_GT(n, 4) << "groups, first-key records, header and map all need writing";
      break;
    }
    EXPECT_TRUE(status == KST_DISK_FULL || status == KST_DISK_ERROR) << n << ": " << status;
    // Ends the loop if Create never succeeds.
    ASSERT_LT(n, 100);
    // A file left behind could make the next round fail for another reason than the injected
    // fault, so the test stops here.
    ASSERT_EQ(FilesLeft(), "") << n;
  }
}

}  // namespace
}  // namespace kdx::test
