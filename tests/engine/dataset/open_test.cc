/*
 * Checks opening, sharing, flushing and closing of datasets. Each test starts with the dataset
 * made in SetUp, and many then damage a file or inject a fault before they call Open. Modes 0 and
 * 2 read and modes 1 and 3 may also write; 2 and 3 are the ones that let a writer in beside them.
 * An open file blocks a later exclusive open in mode 1, so the tests use such an open to show that
 * nothing was left behind. A handle works until Close or an unload and is refused afterwards.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/dataset/datasets.h"
#include "engine/dataset/open.h"
#include "engine/files/header.h"
#include "kdx/kdxeng16.h"
#include "kdx/kdxeng32.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

using platform::Op;
using InfoRecord = std::conditional_t<kBuild16, KdxInfoRecord16, KdxInfoRecord32>;

class OpenTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because Create needs the environment and library it
    // prepares.
    EngineTest::SetUp();
    ASSERT_EQ(Create(name_, 10, 1024, 2, 0, kDescriptor), KST_OK);
  }
  std::string File(const char* extension) const { return Path(std::string("ADDR.") + extension); }
  // Overwrites bytes in place, so the file keeps its length when the patch lies fully inside it.
  // The offset must not be past the end, or replace throws.
  void PatchFile(const char* extension, size_t offset, std::string_view bytes) {
    std::string content = ReadWholeFile(File(extension));
    content.replace(offset, bytes.size(), bytes);
    WriteWholeFile(File(extension), content);
  }
  // The record carries a host string in descriptor, which the caller has to free with HostStrFree.
  InfoRecord Info(HostHandle handle) {
    InfoRecord info{};
    EXPECT_EQ(api::Info(&handle, &info), KST_OK);
    return info;
  }

  static constexpr const char* kDescriptor = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";
  const std::string name_ = Path("addr");
};

TEST_F(OpenTest, EveryModeOpensAndCloses) {
  for (int16_t mode = 0; mode <= 3; ++mode) {
    HostHandle handle = 0;
    ASSERT_EQ(Open(name_, mode, &handle), KST_OK) << mode;
    EXPECT_NE(handle, 0);
    EXPECT_EQ(api::Close(&handle), KST_OK) << mode;
    EXPECT_EQ(api::Close(&handle), KST_BAD_DATASET_NUMBER) << "a closed handle is refused";
  }
}

TEST_F(OpenTest, RefusedArguments) {
  HostHandle handle = 0;
  // 65 and -2 are the nearest values outside the accepted range of -1 to 64; the second loop
  // confirms both ends.
  for (int16_t cache : {65, -2, 100, -32768}) {
    EXPECT_EQ(Open(name_, 0, &handle, cache), KST_BAD_PARAMETER_VALUE) << cache;
  }
  for (int16_t mode : {-1, 4}) EXPECT_EQ(Open(name_, mode, &handle), KST_BAD_PARAMETER_VALUE);
  for (int16_t cache : {-1, 0, 1, 2, 64}) {
    ASSERT_EQ(Open(name_, 0, &handle, cache), KST_OK) << cache;
    ASSERT_EQ(api::Close(&handle), KST_OK);
  }
  EXPECT_EQ(Open(Path("missing"), 0, &handle), KST_DOS_ERROR);
  HostString none;
  int16_t mode = 0, cache = 0;
  EXPECT_EQ(api::Open(none.cptr(), &cache, &mode, &handle), KST_DOS_ERROR);
  EXPECT_EQ(api::Open(nullptr, &cache, &mode, &handle), KST_DOS_ERROR);
  HostString name(name_);
  EXPECT_EQ(api::Open(name.cptr(), nullptr, &mode, &handle), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::Open(name.cptr(), &cache, &mode, nullptr), KST_BAD_PARAMETER_VALUE);
}

TEST_F(OpenTest, Signatures) {
  HostHandle handle = 0;
  // Two signatures are tried, both 8 bytes with the closing zero. The first is accepted in place
  // of the one create wrote, and the second is refused.
  PatchFile("ISM", 0, std::string("KESTREL\0", 8));
  ASSERT_EQ(Open(name_, 1, &handle), KST_OK);
  ASSERT_EQ(api::Close(&handle), KST_OK);
  PatchFile("ISM", 0, std::string("KESTR21\0", 8));
  EXPECT_EQ(Open(name_, 1, &handle), KST_BAD_FILE);
}

TEST_F(OpenTest, GroupSizeOutOfRangeIsABadFile) {
  HostHandle handle = 0;
  // The group size is stored low byte first at offset 12, so the bytes 00 02 mean 512, which is
  // below the allowed range.
  PatchFile("ISM", 12, std::string("\x00\x02", 2));  // 512
  EXPECT_EQ(Open(name_, 0, &handle), KST_BAD_FILE);
}

// Each kind of damage has its own code. The damage piles up, so the later results also show the
// order of the checks.
TEST_F(OpenTest, ADamagedFirstKeyFileGivesItsCode) {
  HostHandle handle = 0;
  PatchFile("ISD", 2, std::string("\x09\x00", 2));  // used length 9
  EXPECT_EQ(Open(name_, 0, &handle), kFirstGroupUsedBad);
  // Puts back the 10 of an empty group; otherwise the check of the used length would answer before
  // the first-key file is looked at.
  PatchFile("ISD", 2, std::string("\x0A\x00", 2));
  PatchFile("ISF", 0, std::string("\x01\x00", 2));  // piece 1 against an empty group's 0
  EXPECT_EQ(Open(name_, 0, &handle), kFirstKeyPieceDiffers);
  WriteWholeFile(File("ISF"), "x");
  EXPECT_EQ(Open(name_, 0, &handle), kFirstKeyShort);
  // The first-key file is still one byte long here, yet the code for the short group wins, so the
  // data file is checked first.
  WriteWholeFile(File("ISD"), std::string(200, '\0'));
  EXPECT_EQ(Open(name_, 0, &handle), kFirstGroupShort);
}

// Without locks, modes 2 and 3 cannot share and are refused, while 0 and 1 still open on a local
// volume. On a network volume even mode 0 is refused.
TEST_F(OpenTest, WithoutLockingOnlyUnsharedModesOpen) {
  env_.SetLockingUnsupported(true);
  for (int16_t mode = 0; mode <= 3; ++mode) {
    HostHandle handle = 0;
    const int16_t status = Open(name_, mode, &handle);
    EXPECT_EQ(status, mode >= 2 ? KST_ACCESS_DENIED : KST_OK) << mode;
    if (status == KST_OK) EXPECT_EQ(api::Close(&handle), KST_OK);
  }
  env_.SetVolumeKind(platform::VolumeKind::kNetwork);
  HostHandle handle = 0;
  EXPECT_EQ(Open(name_, 0, &handle), KST_ACCESS_DENIED);
}

TEST_F(OpenTest, AMissingLockFileThatCannotBeCreated) {
  ASSERT_EQ(::unlink(File("ISL").c_str()), 0);
  // The rule has no end, so repeated attempts to create the lock file fail too.
  env_.AddRule({.op = Op::kCreate, .path_contains = ".ISL", .times = -1, .error = platform::kErrAccessDenied});
  for (int16_t mode = 0; mode <= 3; ++mode) {
    HostHandle handle = 0;
    const int16_t status = Open(name_, mode, &handle);
    // The 16-bit build probes the lock file itself, which is not there.
    const bool opens = (mode == 0 || mode == 2) && !kBuild16;
    EXPECT_EQ(status, opens ? KST_OK : KST_ACCESS_DENIED) << mode;
    if (status == KST_OK) {
      // A reading mode opens without the lock file in the 32-bit build, and a write through that
      // handle is still refused.
      EXPECT_EQ(WriteNote(handle, "n", "v"), KST_ACCESS_DENIED) << "opened as mode 0";
      EXPECT_EQ(api::Close(&handle), KST_OK);
    }
  }
}

// Covers all 16 pairs of modes, and the order of the two opens makes no difference. Mode 0 goes
// with 0 and 2, mode 1 with nothing, mode 2 with 0, 2 and 3, and mode 3 with 2 and 3.
TEST_F(OpenTest, ShareModesBetweenOpens) {
  // first mode, second mode, second opens
  const struct {
    int16_t first, second;
    bool opens;
  } cases[] = {
      {0, 0, true},  {0, 1, false}, {0, 2, true}, {0, 3, false}, {1, 0, false}, {1, 1, false},
      {1, 2, false}, {1, 3, false}, {2, 0, true}, {2, 2, true},  {2, 3, true},  {3, 3, true},
      {3, 0, false}, {3, 1, false}, {3, 2, true}, {2, 1, false},
  };
  for (const auto& c : cases) {
    HostHandle first = 0, second = 0;
    ASSERT_EQ(Open(name_, c.first, &first), KST_OK) << c.first;
    const int16_t status = Open(name_, c.second, &second);
    EXPECT_EQ(status == KST_OK, c.opens) << c.first << " then " << c.second << ": " << status;
    if (status == KST_OK) EXPECT_EQ(api::Close(&second), KST_OK);
    EXPECT_EQ(api::Close(&first), KST_OK);
  }
}

TEST_F(OpenTest, ShareModesBetweenProcesses) {
  for (int16_t held : {1, 3}) {
    HostHandle handle = 0;
    ASSERT_EQ(Open(name_, held, &handle), KST_OK);
    const pid_t child = ::fork();
    if (child == 0) {
      HostHandle mine = 0;
      const int16_t exclusive = Open(name_, 1, &mine);
      const int16_t shared = Open(name_, 3, &mine);
      // A failed expectation in the child would not reach the parent, so the result travels as the
      // exit code. Mode 1 must be denied in both rounds, and mode 3 must open just when the parent
      // also holds mode 3.
      _exit(exclusive == KST_ACCESS_DENIED && (shared == KST_OK) == (held == 3) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "held in mode " << held;
    EXPECT_EQ(api::Close(&handle), KST_OK);
  }
}

TEST_F(OpenTest, FlushPerMode) {
  // Indexed by mode: the writing modes 1 and 3 can flush, and the reading modes are denied.
  const int16_t expected[] = {KST_ACCESS_DENIED, KST_OK, KST_ACCESS_DENIED, KST_OK};
  for (int16_t mode = 0; mode <= 3; ++mode) {
    HostHandle handle = 0;
    ASSERT_EQ(Open(name_, mode, &handle), KST_OK);
    EXPECT_EQ(api::Flush(&handle), expected[mode]) << mode;
    EXPECT_EQ(api::Close(&handle), KST_OK);
  }
  HostHandle stranger = 12345;
  EXPECT_EQ(api::Flush(&stranger), KST_BAD_DATASET_NUMBER);
}

TEST_F(OpenTest, InfoDescribesTheDataset) {
  HostHandle handle = 0;
  ASSERT_EQ(Open(name_, 0, &handle), KST_OK);
  InfoRecord info = Info(handle);
  // The unary plus passes a copy of the field, so the macro binds no reference to a member of the
  // record.
  EXPECT_EQ(+info.records, 0);
  EXPECT_EQ(+info.groupsInUse, 1);
  EXPECT_EQ(+info.spareGroups, 1);
  EXPECT_EQ(+info.keyLength, 10);
  EXPECT_EQ(+info.groupSize, 1024);
  EXPECT_EQ(+info.initialGroups, 2);
  EXPECT_EQ(+info.headerFlags, kBuild16 ? 1 : 0);
  const std::string note = "13," + std::string(kDescriptor);
  // The descriptor has 45 characters, so the note text with "13," has 48 and the whole note 54
  // bytes. That leaves 1012 - 1 - 54 = 957 free.
  EXPECT_EQ(+info.freeNoteBytes, 1012 - 1 - static_cast<int>(4 + note.size() + 2));
  EXPECT_STREQ(HostStrData(+info.descriptor), kDescriptor);
  // A second call replaces the string it stored.
  const HSTR first = info.descriptor;
  // A copy of the handle at another address must work just as well, since the value is what
  // counts.
  HostHandle again = handle;
  EXPECT_EQ(api::Info(&again, &info), KST_OK);
  // The second call frees the string it finds in the record before storing the new one, so
  // descriptor must hold a valid string or none when Info is called.
  EXPECT_FALSE(HostStrIsValid(first));
  HostStrFree(info.descriptor);
  EXPECT_EQ(api::Info(&again, nullptr), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::Close(&handle), KST_OK);
}

// The reported length is worked back from the stored key size, which is 3 more than the key length
// but at most 255. Lengths 254 and 255 both hit that limit and come back as 255 - 3 = 252, while
// length 10 is stored as 13 and comes back intact.
TEST_F(OpenTest, InfoKeyLengthWithACappedKeySize) {
  for (int16_t key_length : {254, 255}) {
    const std::string name = Path("k" + std::to_string(key_length));
    ASSERT_EQ(Create(name, key_length, 1024, 1, 0, "$"), KST_OK);
    HostHandle handle = 0;
    ASSERT_EQ(Open(name, 0, &handle), KST_OK);
    InfoRecord info = Info(handle);
    EXPECT_EQ(+info.keyLength, 252) << key_length;
    HostStrFree(info.descriptor);
    EXPECT_EQ(api::Close(&handle), KST_OK);
  }
}

// The descriptor is refused after files were made, so create has to remove them again, lock file
// included.
TEST_F(OpenTest, ARefusedDescriptorRemovesTheFiles) {
  EXPECT_EQ(Create(Path("bad"), 10, 1024, 1, 0, "$10"), KST_BAD_FORMAT);
  EXPECT_FALSE(FileExistsAt(Path("BAD.ISD")));
  EXPECT_FALSE(FileExistsAt(Path("BAD.ISL")));
  EXPECT_EQ(Create(Path("long"), 10, 1024, 1, 0, std::string(251, '$')), KST_BAD_FORMAT);
  EXPECT_FALSE(FileExistsAt(Path("LONG.ISD")));
}

// The 32-bit create writes its files with a group size of 100, and it is the open at its end that
// refuses them. The caller sees that open's status.
TEST_F(OpenTest, ASmallGroupSizePassesCreateButNotOpen) {
  if constexpr (kBuild16) GTEST_SKIP() << "the 16-bit create refuses it first";
  EXPECT_EQ(Create(Path("small"), 10, 100, 1, 0, "$"), KST_BAD_FILE);
  for (const char* file : {"SMALL.ISD", "SMALL.ISM", "SMALL.ISF", "SMALL.ISL"}) {
    EXPECT_FALSE(FileExistsAt(Path(file))) << file << ": the failed create removes what it made";
  }
  EXPECT_EQ(Create(Path("small"), 10, 1024, 1, 0, "$"), KST_OK) << "so a retry is a plain create";
}

// Mode 2 shares with itself, so the refusal can come only from the limit of 60 open datasets, not
// from a sharing conflict.
TEST_F(OpenTest, TheSixtyFirstOpenIsRefused) {
  std::vector<HostHandle> handles(60);
  for (auto& h : handles) ASSERT_EQ(Open(name_, 2, &h), KST_OK);
  HostHandle extra = 0;
  EXPECT_EQ(Open(name_, 2, &extra), KST_NO_ROOM);
  EXPECT_EQ(extra, 0);
  for (auto& h : handles) EXPECT_EQ(api::Close(&h), KST_OK);
  // Mode 1 tolerates no other open, so it succeeds only if the refused attempt closed its files.
  ASSERT_EQ(Open(name_, 1, &extra), KST_OK) << "the refused open left nothing open";
  EXPECT_EQ(api::Close(&extra), KST_OK);
}

// The handle is left open on purpose. The unload has to write the note and close the files, and
// the old handle number means nothing to the newly loaded library.
TEST_F(OpenTest, UnloadWritesAndClosesWhatWasLeftOpen) {
  HostHandle handle = 0;
  ASSERT_EQ(Open(name_, 1, &handle), KST_OK);
  ASSERT_EQ(WriteNote(handle, "Owner", "Ann"), KST_OK);
  Reload();  // unload and load again
  EXPECT_EQ(ReadNote(handle, "Owner"), "#" + std::to_string(KST_BAD_DATASET_NUMBER));
  ASSERT_EQ(Open(name_, 1, &handle), KST_OK) << "nothing was left open";
  EXPECT_EQ(ReadNote(handle, "Owner"), "Ann");
  EXPECT_EQ(api::Close(&handle), KST_OK);
}

// Fails each kind of file call at its first to twelfth use. Whatever an open had acquired by then
// must be given back.
TEST_F(OpenTest, FailedOpensLeaveNoFileOpen) {
  // A single retry keeps the rounds with failing locks short.
  env_.SetProfileValue("LockRetries", 1);
  Reload();
  for (Op op : {Op::kOpen, Op::kRead, Op::kSeek, Op::kLock}) {
    for (int skip = 0; skip < 12; ++skip) {
      env_.Reset();
      env_.UseProfileTable(true);
      env_.AddRule({.op = op, .skip = skip, .times = -1, .error = platform::kErrAccessDenied});
      HostHandle handle = 0;
      const int16_t status = Open(name_, 3, &handle);
      env_.Reset();
      // Once skip is larger than the number of such calls, the open meets no fault and just has to
      // be closed.
      if (status == KST_OK) {
        EXPECT_EQ(api::Close(&handle), KST_OK);
        continue;
      }
      // Nothing stayed open: an exclusive open gets through.
      HostHandle check = 0;
      // A file or lock left over from the failed open would make this exclusive open fail.
      ASSERT_EQ(Open(name_, 1, &check), KST_OK) << static_cast<int>(op) << "/" << skip;
      ASSERT_EQ(api::Close(&check), KST_OK);
    }
  }
}

}  // namespace
}  // namespace kdx::test

namespace kdx::test {
namespace {

// The failed open returns the general KST_DOS_ERROR, and the detail is kept as 9000 plus the
// platform's error 5 for access denied. It is read with handle 0, because the failed open produced
// no dataset to ask, and reading it resets it to 0.
TEST_F(OpenTest, SixteenBitExtendedErrorOfAFailedOpen) {
  if constexpr (!kBuild16) GTEST_SKIP() << "the 32-bit build keeps no extended error";
  env_.AddRule({.op = platform::Op::kOpen,
                .path_contains = ".ISM",
                .times = -1,
                .error = platform::kErrAccessDenied});
  HostHandle handle = 0;
  EXPECT_EQ(Open(name_, 0, &handle), KST_DOS_ERROR);
  const HostHandle zero = 0;
  int16_t extended = 0;
  ASSERT_EQ(api::ExtendedError(&zero, &extended), KST_OK);
  EXPECT_EQ(extended, 9000 + 5);
  ASSERT_EQ(api::ExtendedError(&zero, &extended), KST_OK);
  EXPECT_EQ(extended, 0);
}

}  // namespace
}  // namespace kdx::test
