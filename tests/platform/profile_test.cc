// ProfileInt: the settings file reader, where it looks and how it reads a value.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/platform/platform_test_util.h"
#include "tests/support/temp_dir.h"

namespace kdx::platform {
namespace {

using test::TempDir;
using testing::ScopedVariable;

// Writes small settings files into temporary folders, points environment variables at them and
// reads one key back through Env. The value 77 appears in none of the files, so getting it means
// that no value was found, as distinct from a value that reads as 0. ScopedVariable has to outlive
// the reads, because the folder is found through the environment.
constexpr int32_t kDefault = 77;

int32_t TraceLocks() {
  return Env::Default()->ProfileInt("kestrel.ini", "Options", "TraceLocks", kDefault);
}

TEST(ProfileIntTest, ReadsValuesAsTheProfileReaderDoes) {
  TempDir folder;
  ScopedVariable settings("KDX_SETTINGS_DIR", folder.path());
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nullopt: no file at all
    int32_t expected;
  };
  // A missing key gives the default, but a key that is present without digits gives 0. Reading
  // stops at the first character that is not a digit, so " 25abc" is 25, and 4294967295 is 2^32 -
  // 1, which becomes -1 in 32 signed bits.
  const Case cases[] = {
      {"no file", std::nullopt, kDefault},
      {"no section", "[Other]\nTraceLocks=6\n", kDefault},
      {"no key", "[Options]\nTimeDelay=6\n", kDefault},
      {"plain", "[Options]\nTraceLocks=6\n", 6},
      {"names without case", "[OPTIONS]\ntracelocks=6\n", 6},
      {"blanks around names", "  [ Options ]  \n\t TraceLocks \t= 6\n", 6},
      {"negative", "[Options]\nTraceLocks=-1\n", -1},
      {"plus sign", "[Options]\nTraceLocks=+5\n", 5},
      {"digits then text", "[Options]\nTraceLocks= 25abc\n", 25},
      {"no digits", "[Options]\nTraceLocks=abc\n", 0},
      {"empty value", "[Options]\nTraceLocks=\n", 0},
      {"sign alone", "[Options]\nTraceLocks=-\n", 0},
      {"comment line", "[Options]\n;TraceLocks=6\n", kDefault},
      {"section ends at the next", "[Options]\nTimeDelay=1\n[Debug]\nTraceLocks=6\n", kDefault},
      {"later section", "[Debug]\nTraceLocks=6\n[Options]\nTraceLocks=7\n", 7},
      {"first key wins", "[Options]\nTraceLocks=1\nTraceLocks=2\n", 1},
      {"CRLF lines, no final newline", "[Options]\r\nTraceLocks=8000\r\nX=1", 8000},
      {"wraps at 32 bits", "[Options]\nTraceLocks=4294967295\n", -1},
      {"line without '='", "[Options]\nTraceLocks\n", kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is shared by all rows, so a row without a file removes what an earlier one may
    // have left. The unlink result is ignored because there may be nothing to remove.
    if (c.text) {
      test::WriteWholeFile(folder.File("kestrel.ini"), *c.text);
    } else {
      ::unlink(folder.File("kestrel.ini").c_str());
    }
    EXPECT_EQ(TraceLocks(), c.expected);
  }
}

TEST(ProfileIntTest, FolderComesFromTheFirstVariableSet) {
  TempDir settings, xdg, home;
  // The home file sits one level down, in .config, which must exist before the file can be
  // written; the other two lie directly in their folders.
  ASSERT_EQ(::mkdir(home.File(".config").c_str(), 0700), 0);
  // Each file holds a different number, so the value read tells which folder was used.
  test::WriteWholeFile(settings.File("kestrel.ini"), "[Options]\nTraceLocks=1\n");
  test::WriteWholeFile(xdg.File("kestrel.ini"), "[Options]\nTraceLocks=2\n");
  test::WriteWholeFile(home.File(".config/kestrel.ini"), "[Options]\nTraceLocks=3\n");
  struct Case {
    const char* name;
    std::optional<std::string> settings, xdg, home;
    int32_t expected;
  };
  const Case cases[] = {
      {"settings folder first", settings.path(), xdg.path(), home.path(), 1},
      {"then XDG", std::nullopt, xdg.path(), home.path(), 2},
      {"empty counts as unset", "", xdg.path(), home.path(), 2},
      {"then home", std::nullopt, std::nullopt, home.path(), 3},
      {"nowhere", std::nullopt, std::nullopt, std::nullopt, kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three are set or unset in every row, so the machine's own settings cannot decide the
    // result. They are restored at the end of each pass.
    ScopedVariable a("KDX_SETTINGS_DIR", c.settings), b("XDG_CONFIG_HOME", c.xdg),
        d("HOME", c.home);
    EXPECT_EQ(TraceLocks(), c.expected);
  }
}

TEST(ProfileIntTest, FileIsReadAgainOnEveryCall) {
  TempDir folder;
  ScopedVariable settings("KDX_SETTINGS_DIR", folder.path());
  test::WriteWholeFile(folder.File("kestrel.ini"), "[Options]\nTraceLocks=1\n");
  EXPECT_EQ(TraceLocks(), 1);
  // The variable and path stay the same, so a reader that kept the first contents would answer 1
  // again.
  test::WriteWholeFile(folder.File("kestrel.ini"), "[Options]\nTraceLocks=2\n");
  EXPECT_EQ(TraceLocks(), 2);
}

}  // namespace
}  // namespace kdx::platform
