// Links planted where the engine makes its files (the journal, a missing lock file, the files of
// a create, the repair's temporary files) are never written through: a create or an open that
// must make a file there refuses, a writer replaces a link at the journal with a file of its own,
// readers leave it, and the link's target is unchanged afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PlantedLinksTest : public CallsTest {
 protected:
  static constexpr const char* kTargetText = "a file somebody else owns\n";

  std::string File(const std::string& suffix) const { return Path("ADDR.IS" + suffix); }

  // A link at `at` to the target, which holds kTargetText (none: a link to nothing).
  void Plant(const std::string& at, bool target_exists = true) {
    fs::remove(target_);
    if (target_exists) std::ofstream(target_, std::ios::binary) << kTargetText;
    fs::remove(at);
    fs::create_symlink(target_, at);
  }
  void ExpectTargetUnchanged(bool existed = true) const {
    if (existed) {
      EXPECT_EQ(ReadBytes(target_), kTargetText);
    } else {
      EXPECT_FALSE(fs::exists(target_)) << "made through the link";
    }
  }
  void MakeClosed() {
    MakeDataset("$", 1);
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
  }
  // Every call that writes, in a writable open.
  void WriteEverything() {
    for (int i = 0; i < 30; ++i) {
      ASSERT_EQ(PutRaw("K" + std::to_string(100 + i), std::string(i % 5 == 0 ? 1500 : 40, 'x')),
                KST_OK);
    }
    HostString key("K105");
    ASSERT_EQ(api::Delete(&handle_, key.cptr()), KST_OK);
    ASSERT_EQ(WriteNote(handle_, "NOTE", "value"), KST_OK);
    ASSERT_EQ(api::Flush(&handle_), KST_OK);
  }

  const std::string target_ = Path("target.txt");
};

TEST_F(PlantedLinksTest, ACreateRefusesALinkInThePlaceOfEachFileItMakes) {
  for (const char* suffix : {"D", "M", "F", "L"}) {
    SCOPED_TRACE(suffix);
    for (const bool target_exists : {true, false}) {
      for (const char* file : {"D", "M", "F", "L", "J"}) fs::remove(File(file));
      Plant(File(suffix), target_exists);
      const int16_t status = Create(name_, 10);
      // A data file that exists (through the link) is an existing dataset; any other link there
      // stops the create.
      if (std::string(suffix) == "L" && target_exists) {
        EXPECT_EQ(status, KST_OK) << "a lock file a user linked is used as it is";
      } else {
        EXPECT_NE(status, KST_OK);
      }
      ExpectTargetUnchanged(target_exists);
      EXPECT_TRUE(fs::is_symlink(File(suffix)));
    }
  }
}

TEST_F(PlantedLinksTest, ACreateRemovesALinkAtTheJournalWithoutFollowingIt) {
  Plant(File("J"));
  ASSERT_EQ(Create(name_, 10), KST_OK);
  ExpectTargetUnchanged();
  EXPECT_FALSE(fs::is_symlink(File("J")));
}

TEST_F(PlantedLinksTest, AWriterReplacesALinkAtTheJournalWithItsOwnFile) {
  for (const int16_t mode : {1, 3}) {
    SCOPED_TRACE(mode);
    MakeClosed();
    for (const bool target_exists : {true, false}) {
      Plant(File("J"), target_exists);
      ASSERT_EQ(Open(name_, mode, &handle_), KST_OK);
      WriteEverything();
      EXPECT_FALSE(fs::is_symlink(File("J")));
      ASSERT_EQ(api::Close(&handle_), KST_OK);
      handle_ = 0;
      ExpectTargetUnchanged(target_exists);
    }
    ASSERT_EQ(Kill(name_), KST_OK);
  }
}

TEST_F(PlantedLinksTest, ReadersValidationAndKillLeaveTheTargetAlone) {
  MakeClosed();
  const std::function<int16_t()> calls[] = {
      [&] {
        int16_t s = Open(name_, 0, &handle_);
        if (s == KST_OK) s = api::Close(&handle_);
        return s;
      },
      [&] {
        int16_t s = Open(name_, 2, &handle_);
        if (s == KST_OK && Get(0, 0x2001, "K").status != KST_NOT_FOUND) s = -1;
        if (handle_ != 0) (void)api::Close(&handle_);
        return s;
      },
      [&] {
        HostString name(name_), report;
        const int16_t mode = 0;
        return api::Val(name.cptr(), report.ptr(), &mode);
      },
  };
  for (const auto& call : calls) {
    Plant(File("J"));
    EXPECT_EQ(call(), KST_OK);
    handle_ = 0;
    ExpectTargetUnchanged();
  }
  Plant(File("J"));
  EXPECT_EQ(Kill(name_), KST_OK);
  ExpectTargetUnchanged();
}

// A missing lock file is made new: a link to nothing in its place is refused by a writer (and
// by a reader, which then goes without or refuses), and nothing is made where it points.
TEST_F(PlantedLinksTest, AMissingLockFileIsNeverMadeThroughALink) {
  MakeClosed();
  Plant(File("L"), false);
  EXPECT_EQ(Open(name_, 1, &handle_), KST_ACCESS_DENIED);
  ExpectTargetUnchanged(false);
  // The 32-bit reader goes without a lock file; the 16-bit build probes its locking there.
  const int16_t without = kBuild16 ? KST_ACCESS_DENIED : KST_OK;
  EXPECT_EQ(Open(name_, 0, &handle_), without);
  if (handle_ != 0) ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  ExpectTargetUnchanged(false);
  HostString name(name_), report;
  const int16_t mode = 0;
  EXPECT_EQ(api::Val(name.cptr(), report.ptr(), &mode), without);
  ExpectTargetUnchanged(false);
  // A lock file a user linked on purpose is the dataset's own, followed as the other three are.
  Plant(File("L"));
  ASSERT_EQ(Open(name_, 3, &handle_), KST_OK);
  WriteEverything();
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  ExpectTargetUnchanged();
}

// The repair writes under names nobody can guess: links at the names it once used, and at the
// journal, are left alone.
TEST_F(PlantedLinksTest, ARepairWritesNoLink) {
  MakeDataset("$", 1);
  WriteEverything();
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  for (const char* suffix : {"M.TMP", "F.TMP", "F.OLD", "J"}) {
    SCOPED_TRACE(suffix);
    Plant(File(suffix));
    HostString name(name_);
    const int16_t mode = 0;
    EXPECT_EQ(api::Fix(name.cptr(), &mode), KST_OK);
    ExpectTargetUnchanged();
  }
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  EXPECT_EQ(Get(0, 0x2001, "K100").status, KST_OK);
}

}  // namespace
}  // namespace kdx::test
