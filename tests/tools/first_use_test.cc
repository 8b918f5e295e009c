// What a new user meets: a CSV header that is read, not counted; keys that repeat in one input;
// a failed first load that leaves no dataset behind; descriptor errors that say where; messages
// that name the file and the system's reason; exit codes as documented.
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/tools/tool_fixture.h"

namespace kdx::test {
namespace {

class FirstUseTest : public ToolTest {
 protected:
  // Arguments for a first load of `name` from standard input. Three string fields and the key make
  // four columns, and keys take up to 4 bytes. `more` goes at the end, for options such as
  // --no-header.
  std::vector<std::string> Create(const std::string& name, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"load",  Path(name),     "-", "--create", "--descriptor",
                                     "$,$,$", "--key-length", "4"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Takes the name in capitals, as the dataset's files have it on disk: a dataset created as "t"
  // is found here as "T".
  bool Made(const std::string& name) { return FileExistsAt(Path(name + ".ISD")); }
};

TEST_F(FirstUseTest, TheHeaderIsReadNotCounted) {
  // The expected header comes from the descriptor: key, then f1 to f3, in either case. Another
  // first line is refused rather than stored as a record, and the same bytes load as two records
  // once --no-header says so.
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> more;
    int exit_code;
    std::string message;  // on standard error
    std::string dump;     // after the load, when it stored
  } cases[] = {
      {"no header",
       "K1,a,b,c\nK2,d,e,f\n",
       {},
       4,
       "standard input:1: the first line is not the header \"key,f1,...,f3\"; --no-header",
       ""},
      {"no header, said so",
       "K1,a,b,c\nK2,d,e,f\n",
       {"--no-header"},
       0,
       "",
       "key,f1,f2,f3\r\nK1,a,b,c\r\nK2,d,e,f\r\n"},
      {"header in capitals", "KEY,F1,F2,F3\nK1,a,b,c\n", {}, 0, "", "key,f1,f2,f3\r\nK1,a,b,c\r\n"},
      {"header of other names",
       "id,a,b,c\nK1,a,b,c\n",
       {},
       4,
       "standard input:1: the first line",
       ""},
      {"header with a column short",
       "key,f1,f2\nK1,a,b,c\n",
       {},
       4,
       "(it has 3 columns, not 4 (the key and 3 fields))",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const KdxResult result = Kdx(Create("t", c.more), c.input);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
    EXPECT_EQ(Made("T"), c.exit_code == 0) << "a failed first load leaves no dataset";
    if (c.exit_code == 0) {
      EXPECT_EQ(Kdx({"dump", Path("t")}).out, c.dump);
      // The next case creates "t" anew, so both files must go. remove gives 0 on success, so the
      // sum is 0 when both are gone.
      ASSERT_EQ(std::remove(Path("T.ISD").c_str()) + std::remove(Path("T.ISM").c_str()), 0);
    }
  }
}

TEST_F(FirstUseTest, AFailedFirstLoadCanBeRunAgain) {
  const std::string good = "key,f1,f2,f3\nK1,a,b,c\n";
  // The first input lacks a column; the second has a key of 7 bytes where 4 fit. Both fail on
  // their first record, after the header has passed.
  for (const std::string& bad :
       {std::string("key,f1,f2,f3\nK1,a,b\n"), std::string("key,f1,f2,f3\nK123456,a,b,c\n")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Kdx(Create("t"), bad).exit_code, 4);
    EXPECT_FALSE(Made("T"));
  }
  // The same command under the same name now works, which shows that the failed loads left nothing
  // in its way.
  EXPECT_TRUE(Succeeded(Kdx(Create("t"), good)));
  // A load into the dataset that exists keeps it, whatever it meets.
  EXPECT_EQ(Kdx({"load", Path("t"), "-"}, "key,f1,f2,f3\nK2,a\n").exit_code, 4);
  EXPECT_TRUE(Made("T"));
}

TEST_F(FirstUseTest, RepeatedKeysAreCountedAndReported) {
  // K1 and " k1 " are the same key to the engine (spaces trimmed, no case).
  const std::string input = "key,f1,f2,f3\nK1,a,b,c\nK2,d,e,f\n k1 ,g,h,i\n";
  KdxResult result = Kdx(Create("t"), input);
  ASSERT_TRUE(Succeeded(result));
  // Three lines are stored but two records remain: K1 and K2 are new, and " k1 " replaces the K1
  // of this same input, so it counts in both of the last two numbers.
  EXPECT_TRUE(Contains(result.out,
                       "3 records stored from standard input (2 new, 1 replacing a "
                       "record with the same key, 1 of them stored earlier from "
                       "this input)"))
      << result.out;
  EXPECT_TRUE(Contains(result.err, "standard input:4: the key \" k1 \" repeats line 2"))
      << result.err;
  // The record keeps the key's last spelling and the last values; the blanks around it are gone.
  EXPECT_EQ(Kdx({"dump", Path("t")}).out, "key,f1,f2,f3\r\nk1,g,h,i\r\nK2,d,e,f\r\n");

  // Loaded again: every record replaces one stored before this input, none repeats in it.
  result = Kdx({"load", Path("t"), "-"}, "key,f1,f2,f3\nK1,a,b,c\nK2,d,e,f\n");
  EXPECT_TRUE(Contains(result.out, "2 records stored from standard input (0 new, 2 replacing"))
      << result.out;
  // Replacing records from an earlier load is no cause for a warning; only repeats within one
  // input are reported.
  EXPECT_EQ(result.err, "");

  // The mode that adds refuses a repeat and names both lines.
  result = Kdx({"load", Path("t"), "-", "--mode", "add"}, "key,f1,f2,f3\nK3,a,b,c\nk3,d,e,f\n");
  EXPECT_EQ(result.exit_code, 4);
  EXPECT_TRUE(Contains(result.err, "standard input:3: the key \"k3\" repeats line 2 (--mode add"))
      << result.err;

  // Past the first few, repeats are counted.
  std::string many = "key,f1,f2,f3\n";
  for (int i = 0; i < 9; ++i) many += "K9,a,b," + std::to_string(i) + "\n";
  result = Kdx({"load", Path("t"), "-"}, many);
  ASSERT_TRUE(Succeeded(result));
  // A repeat names the latest earlier line with the key, 6 here, not the first one, 2.
  EXPECT_TRUE(Contains(result.err, "standard input:7: the key \"K9\" repeats line 6"))
      << result.err;
  EXPECT_FALSE(Contains(result.err, "standard input:8:")) << result.err;
  EXPECT_TRUE(Contains(result.err, "3 more records repeat a key of an earlier line")) << result.err;
  EXPECT_TRUE(Contains(result.out, "9 records stored from standard input (1 new, 8 replacing"))
      << result.out;
}

TEST_F(FirstUseTest, DescriptorErrorsSayWhereAndWhy) {
  // Positions count characters from 1, commas and blanks included: in "$,%,5" the 5 is at position
  // 5, and in "R3 $" the blank after the count is at position 3.
  const struct {
    const char* descriptor;
    std::string message;
  } cases[] = {
      {"X$", "position 1 (\"X$\"): a key on a variable string needs its length"},
      {"Q$*5", "position 1 (\"Q$*5\"): expected a type"},
      {"X5$*10", "position 1 (\"X5$*10\"): a fixed-width key takes its length from its width"},
      {"$,%,5", "position 5 (\"5\"): a digit where a type"},
      {"R3 $", "position 3 (\" $\"): a type after the count"},
      {"X%", "position 1 (\"X%\"): a key mark stands before a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptor);
    const KdxResult result =
        Kdx({"load", Path("t"), "-", "--create", "--descriptor", c.descriptor, "--key-length", "4"},
            "key,f1\n");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(
        Contains(result.err, std::string("--descriptor \"") + c.descriptor + "\": " + c.message))
        << result.err;
    // The descriptor is refused with exit 2 and no dataset appears, although --create was given.
    EXPECT_FALSE(Made("T"));
  }
}

TEST_F(FirstUseTest, ExitCodesAndMessagesAsDocumented) {
  ASSERT_TRUE(Succeeded(Kdx(Create("t"), "key,f1,f2,f3\nK1,a,b,c\n")));
  // The sound map file, kept so that each case can garble or remove it and the loop can put it
  // back.
  const std::string map = ReadWholeFile(Path("T.ISM"));
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string message;      // on standard error, or (exit 0) standard output
    std::string garbled_map;  // written over the map file first; "-" removes it
  } cases[] = {
      {"missing dataset",
       {"info", Path("none")},
       5,
       Path("NONE.ISD") + ": no such dataset: No such file",
       ""},
      {"missing dataset, check", {"check", Path("none")}, 5, "no such dataset: No such file", ""},
      {"missing folder",
       {"load", Path("no/t"), "-", "--create", "--descriptor", "$,$,$", "--key-length", "4"},
       5,
       Path("no") + ": cannot create the dataset: No such file or directory",
       ""},
      {"missing map file, check",
       {"check", Path("t")},
       5,
       Path("T.ISM") + ": the dataset's map file is missing",
       "-"},
      {"missing map file, dump", {"dump", Path("t")}, 5, "No such file or directory", "-"},
      {"garbled header",
       {"dump", Path("t")},
       3,
       Path("T.ISM") + ": the map file is damaged (KST_BAD_FILE); kdx check",
       "GARBAGE!"},
      {"a choice not offered",
       {"dump", Path("t"), "--format", "xml"},
       2,
       "--format: must be csv, json or raw, not \"xml\"",
       ""},
      {"a mode not offered",
       {"put", Path("t"), "K", "a", "b", "c", "--mode", "upsert"},
       2,
       "--mode: must be put, add or replace",
       ""},
      {"no such record", {"get", Path("t"), "K9"}, 1, "no record with key \"K9\"", ""},
      {"version", {"--version"}, 0, "kdx 0.1.0\nlibkdxeng32 0.1.0 (", ""},
      {"one record", {"load", Path("t"), "-"}, 0, "1 record stored from standard input", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.garbled_map == "-") {
      ASSERT_EQ(std::remove(Path("T.ISM").c_str()), 0);
    } else if (!c.garbled_map.empty()) {
      // Lays the garbled bytes over the start and keeps the rest, so the file's length stays as it
      // was.
      WriteWholeFile(Path("T.ISM"), c.garbled_map + map.substr(c.garbled_map.size()));
    }
    // The input is given to each command, but only the load from "-" is there to store it.
    const KdxResult result = Kdx(c.args, "key,f1,f2,f3\nK2,a,b,c\n");
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_TRUE(Contains(c.exit_code == 0 ? result.out : result.err, c.message))
        << result.out << result.err;
    // Puts back the map from before the loop, even after the load case has stored K2. That case
    // stands last, so no later one runs on a map older than its data file; add new cases before
    // it.
    WriteWholeFile(Path("T.ISM"), map);
  }
}

// Keys and values in messages stand as they are on a UTF-8 terminal, escaped elsewhere.
TEST_F(FirstUseTest, Utf8InMessagesAsItIs) {
  ASSERT_TRUE(Succeeded(Kdx(Create("t"), "key,f1,f2,f3\nK1,a,b,c\n")));
  const char* before = ::getenv("LC_ALL");
  // A copy is needed because setenv may change or free the text that getenv pointed to.
  const std::string saved = before == nullptr ? "" : before;
  // The first pair expects the two UTF-8 bytes of the letter as they are; the second expects them
  // spelled out as backslash escapes.
  for (const auto& [locale, shown] : {std::pair<std::string, std::string>{"C.UTF-8", "Z\xc3\xbcr"},
                                      std::pair<std::string, std::string>{"C", "Z\\xc3\\xbcr"}}) {
    SCOPED_TRACE(locale);
    ::setenv("LC_ALL", locale.c_str(), 1);
    const KdxResult result = Kdx({"get", Path("t"), "Z\xc3\xbcr"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(Contains(result.err, "no record with key \"" + shown + "\"")) << result.err;
  }
  // `saved` is empty both for an unset variable and for one set to nothing, so the pointer decides
  // which state to restore for the tests that follow.
  if (before == nullptr) {
    ::unsetenv("LC_ALL");
  } else {
    ::setenv("LC_ALL", saved.c_str(), 1);
  }
}

// The format's ceiling of groups is said as such, with what to do, not as a full disk.
TEST_F(FirstUseTest, AFullDatasetSaysSo) {
  std::string input = "key,f1\n";
  // Two values of 480 bytes fit in a group of 1024, three would need 1440. So 34000 records need
  // at least 17000 groups, past the limit of about 16,380. A smaller value or count could let the
  // load succeed.
  const std::string value(480, 'x');
  for (int i = 0; i < 34000; ++i) input += "K" + std::to_string(100000 + i) + "," + value + "\n";
  WriteWholeFile(Path("big.csv"), input);
  const KdxResult result = Kdx({"load", Path("b"), Path("big.csv"), "--create", "--descriptor", "$",
                                "--key-length", "8", "--group-size", "1024"});
  EXPECT_EQ(result.exit_code, 3);
  // Just the leading digits of the group count are checked, so the exact number at which the
  // dataset fills up may vary a little.
  EXPECT_TRUE(Contains(result.err, "the dataset is full: 163")) << result.err;
  EXPECT_TRUE(Contains(result.err,
                       "groups of 1024 bytes, and the format holds about 16,380 groups; "
                       "create it anew with a larger group size (kdx load --create "
                       "--group-size 32768)"))
      << result.err;
}

// Without --group-size a new dataset gets 8192-byte groups.
TEST_F(FirstUseTest, TheDefaultGroupSize) {
  // An input of the header alone is a good load: it creates a dataset with no records.
  ASSERT_TRUE(Succeeded(Kdx(Create("t"), "key,f1,f2,f3\n")));
  EXPECT_TRUE(Contains(Kdx({"info", Path("t")}).out, "group size     8192 bytes"));
}

}  // namespace
}  // namespace kdx::test
