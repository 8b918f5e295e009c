// Bad input ends in a clear message and a non-zero exit, never in a crash or a half-written
// dataset: what was stored before the bad line stays stored.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tools/address_records.h"
#include "tests/tools/tool_fixture.h"

namespace kdx::test {
namespace {

// Tests on this fixture start from one stored record, k1, so a half-done load or a lost record
// shows up as a difference in the dump.
class BadInputTest : public ToolTest {
 protected:
  void SetUp() override {
    // The sizes here decide the bad values used below. Field 2 takes 2 bytes, so "abc" is too
    // long; % is a 16-bit integer, so 40000 is past its top of 32767; keys take 6 bytes, so the 8
    // of "k3456789" are refused. A failed ASSERT in SetUp keeps the test body from running.
    ASSERT_TRUE(Succeeded(Kdx({"load", Path("small"), "-", "--create", "--descriptor",
                               "X$*10,$*2,%", "--key-length", "6"},
                              "key,f1,f2,f3\nk1,first,ab,1\n")));
  }

  // Returns standard output alone, so a dump that fails shows up as a text mismatch in the caller,
  // without its exit code or message.
  std::string Dump() { return Kdx({"dump", Path("small")}).out; }
};

TEST_F(BadInputTest, LoadStopsAtTheFirstBadLineWithItsNumber) {
  const struct {
    const char* what;
    // One case splits its literal after \x01, because a hex escape takes in the hex digits that
    // follow it and would swallow the 3.
    std::string line;
    std::string message;
  } cases[] = {
      {"too few columns", "k3,x,ab", "3 columns, not 4"},
      {"too many columns", "k3,x,ab,1,9", "5 columns, not 4"},
      {"value longer than its field", "k3,x,abc,1",
       "field 2 holds 3 bytes, more than its width of 2"},
      {"number out of range", "k3,x,ab,40000", "field 3 (%): \"40000\" is not a 16-bit integer"},
      {"empty key", ",x,ab,1", "key refused (KST_INVALID_KEY)"},
      {"key longer than the key length", "k3456789,x,ab,1", "key refused (KST_INVALID_KEY)"},
      {"key holding 0x01",
       "k\x01"
       "3,x,ab,1",
       "key refused (KST_INVALID_KEY)"},
      {"unclosed quote", "k3,\"x,ab,1", "a quoted value is not closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = "key,f1,f2,f3\nk2,second,cd,2\n" + c.line + "\nk4,never,ef,4\n";
    const KdxResult result = Kdx({"load", Path("small"), "-"}, input);
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_TRUE(Contains(result.err, "standard input:3: " + c.message)) << result.err;
    EXPECT_EQ(Dump(), "key,f1,f2,f3\r\nk1,first,ab,1\r\nk2,second,cd,2\r\n");
    // Takes the dataset back to k1 alone. With k2 left in place, the next case's dump would match
    // even if its load had stored nothing.
    ASSERT_TRUE(Succeeded(Kdx({"delete", Path("small"), "k2"})));
  }
}

TEST_F(BadInputTest, KeepGoingStoresTheGoodLines) {
  const KdxResult result =
      Kdx({"load", Path("small"), "-", "--keep-going"},
          "key,f1,f2,f3\nk2,a,cd,2\nk3,b,toolong,3\nk4,c,ef,4\n,d,gh,5\nk5,e,ij,x\n");
  EXPECT_EQ(result.exit_code, 4);
  EXPECT_TRUE(Contains(result.err, "standard input:3:")) << result.err;
  EXPECT_TRUE(Contains(result.err, "standard input:5:")) << result.err;
  EXPECT_TRUE(Contains(result.err, "standard input:6:")) << result.err;
  EXPECT_TRUE(Contains(result.out,
                       "2 records stored from standard input (2 new, 0 replacing a record with "
                       "the same key), 3 lines refused"))
      << result.out;
  EXPECT_EQ(Dump(), "key,f1,f2,f3\r\nk1,first,ab,1\r\nk2,a,cd,2\r\nk4,c,ef,4\r\n");
}

TEST_F(BadInputTest, PutModesRefuseWhatTheyMust) {
  // K1 and the stored k1 are one key, since case does not count, so adding it is refused.
  EXPECT_EQ(
      Kdx({"load", Path("small"), "-", "--mode", "add"}, "key,f1,f2,f3\nK1,x,ab,1\n").exit_code, 4);
  // Replacing a key that is not there ends in 1, the code that get and delete give below for a
  // missing record, not in 4 as for bad data.
  EXPECT_EQ(Kdx({"put", Path("small"), "k9", "x", "ab", "1", "--mode", "replace"}).exit_code, 1);
  EXPECT_EQ(Kdx({"put", Path("small"), "k9", "x", "ab"}).exit_code, 4);  // a value short
  EXPECT_TRUE(Succeeded(Kdx({"put", Path("small"), "k9", "x", "ab", "7", "--mode", "add"})));
  // The steps from here on build on each other: k9 was added just above, and this replaces it
  // under another spelling.
  EXPECT_TRUE(Succeeded(Kdx({"put", Path("small"), "K9", "y", "cd", "8", "--mode", "replace"})));
  // The lookup ignores blanks and case, but the output shows the key as it was last stored, K9.
  EXPECT_EQ(Kdx({"get", Path("small"), "  k9 "}).out, "key,f1,f2,f3\r\nK9,y,cd,8\r\n");
  EXPECT_TRUE(Succeeded(Kdx({"delete", Path("small"), "k9"})));
  EXPECT_EQ(Kdx({"get", Path("small"), "k9"}).exit_code, 1);
  EXPECT_EQ(Kdx({"delete", Path("small"), "k9"}).exit_code, 1);
}

TEST_F(BadInputTest, UnwritableOutputLeavesNothingBehind) {
  const std::string folder = Path("missing-folder");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dump", Path("small"), "-o", folder + "/out.csv"},
        std::vector<std::string>{"export-sqlite", Path("small"), folder + "/out.db"}}) {
    const KdxResult result = Kdx(args);
    EXPECT_EQ(result.exit_code, 5);
    // The check stops at "/out." so that it fits both out.csv and out.db.
    EXPECT_TRUE(Contains(result.err, folder + "/out.")) << result.err;
  }
  // An existing export is not replaced unless asked.
  ASSERT_TRUE(Succeeded(Kdx({"export-sqlite", Path("small"), Path("out.db")})));
  EXPECT_EQ(Kdx({"export-sqlite", Path("small"), Path("out.db")}).exit_code, 5);
  EXPECT_TRUE(Succeeded(Kdx({"export-sqlite", Path("small"), Path("out.db"), "--force"})));
}

TEST_F(BadInputTest, MissingOrDamagedDatasetsAndUnknownCommands) {
  KdxResult result = Kdx({"info", Path("nothing")});
  EXPECT_EQ(result.exit_code, 5);
  EXPECT_TRUE(Contains(result.err, Path("NOTHING.ISD") + ": no such dataset: No such file"))
      << result.err;

  std::string map = ReadWholeFile(Path("SMALL.ISM"));
  // Eight bytes take the place of eight, so the file keeps its size and only its start is wrong.
  map.replace(0, 8, "GARBAGE!");
  WriteWholeFile(Path("SMALL.ISM"), map);
  result = Kdx({"dump", Path("small")});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_TRUE(Contains(result.err, "SMALL.ISM: the map file is damaged (KST_BAD_FILE)"))
      << result.err;

  result = Kdx({"frobnicate", Path("small")});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(Contains(result.err, "unknown subcommand \"frobnicate\""));
  // The dataset is still damaged here, so exit 2 shows that the choice of format is checked before
  // the dataset is opened.
  EXPECT_EQ(Kdx({"dump", Path("small"), "--format", "xml"}).exit_code, 2);
  EXPECT_EQ(Kdx({"dump", Path("small"), "--key", "2"}).exit_code, 3);  // opens first: damaged
  EXPECT_EQ(Kdx({"dump", "--help"}).exit_code, 0);
}

TEST_F(ToolTest, LoadOfAMissingFileCreatesNothing) {
  const KdxResult result = Kdx({"load", Path("new"), Path("absent.csv"), "--create", "--descriptor",
                                "$", "--key-length", "4"});
  EXPECT_EQ(result.exit_code, 5);
  EXPECT_TRUE(Contains(result.err, Path("absent.csv") + ": cannot open: No such file"))
      << result.err;
  EXPECT_FALSE(FileExistsAt(Path("NEW.ISD")));
  // Without --descriptor, --create is a usage error, hence 2 and not 5.
  EXPECT_EQ(Kdx({"load", Path("new"), "-", "--create", "--key-length", "4"}).exit_code, 2);
}

// A key goes by the number of its field, and only field 1 of this descriptor carries the X mark,
// so 2 names a field that is no key.
TEST_F(BadInputTest, KeyIndexMustBeAKey) {
  const KdxResult result = Kdx({"dump", Path("small"), "--key", "2"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(Contains(result.err, "--key 2: not a key of this dataset")) << result.err;
}

// Ctrl-C during a load: the records stored so far stay, the dataset is closed cleanly (it opens
// again and holds exactly them), and the message says where to go on.
TEST_F(ToolTest, InterruptedLoadLeavesACleanDataset) {
  const auto rows = AddressRecords(4000);
  const std::string csv = AddressCsv(rows);
  KdxProcess load({"load", Path("addr"), "-", "--create", "--descriptor", kAddressDescriptor,
                   "--key-length", "10"});
  // The write returns once the load has read all but a pipe's worth of it (64 KiB of some
  // 300 KiB), so the load is under way, its handler in place and records stored; the pipe
  // stays open, so it then waits for more.
  load.WriteInput(csv.substr(0, csv.size() / 2));
  load.Signal(SIGINT);
  const KdxResult result = load.Wait();
  // 130 is 128 + 2, the number of SIGINT.
  EXPECT_EQ(result.exit_code, 130);
  EXPECT_TRUE(Contains(result.err, "load interrupted at line ")) << result.err;
  EXPECT_TRUE(Contains(result.err, "--from-line")) << result.err;

  // Counting newlines needs one line per record. The raw format gives that; CSV would not, because
  // address values hold line breaks on purpose.
  const KdxResult dump = Kdx({"dump", Path("addr"), "--format", "raw"});
  ASSERT_TRUE(Succeeded(dump));
  const size_t stored = std::count(dump.out.begin(), dump.out.end(), '\n');
  EXPECT_TRUE(Contains(result.err, std::to_string(stored) + " records stored")) << result.err;
  EXPECT_GT(stored, 0u);
  EXPECT_LT(stored, rows.size());
  // Going on from the line named loads the rest: every record is there once.
  const std::string from = result.err.substr(result.err.find("--from-line ") + 12);
  // The whole input is written, not its tail, because --from-line counts lines from the start of
  // the file.
  WriteWholeFile(Path("addr.csv"), csv);
  // With --mode add, a line named too early would make the load fail on a record already stored,
  // and one named too late would leave the final count short. stoll reads the digits and ignores
  // the text after them.
  ASSERT_TRUE(Succeeded(Kdx({"load", Path("addr"), Path("addr.csv"), "--mode", "add", "--from-line",
                             std::to_string(std::stoll(from))})));
  const KdxResult all = Kdx({"dump", Path("addr"), "--format", "raw"});
  EXPECT_EQ(static_cast<size_t>(std::count(all.out.begin(), all.out.end(), '\n')), rows.size());
}

}  // namespace
}  // namespace kdx::test
