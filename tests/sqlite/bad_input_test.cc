// Bad input: each is a SQLite error whose message names the dataset and the engine's status
// where there is one, and nothing is written.
#include <gtest/gtest.h>

#include <string>

#include "kdx/kdxeng32.h"
#include "tests/sqlite/sql_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/dataset_image.h"

namespace kdx::test {
namespace {

// Each test hands the virtual table input it has to refuse, then looks for a fixed piece of the
// expected message in the error text that comes back. The refusals fall at three stages: when a
// table is made, when a statement writes a row, and when a walk meets keys out of order. Tables
// that open and statements that succeed return an empty string, so the setup steps compare with
// "". Where writes are refused, the dataset is dumped before and after to show that nothing
// changed.
class BadInputTest : public SqlTest {
 protected:
  // The dump goes through the kdx tool and not through SQLite, so the comparison does not rest on
  // the tables under test. Those tables still have the dataset open, hence --shared.
  std::string Dump() {
    const KdxResult result = Kdx({"dump", addr_, "--shared", "--format", "raw"});
    EXPECT_TRUE(Succeeded(result));
    return result.out;
  }
};

TEST_F(BadInputTest, TablesThatCannotBeMade) {
  // SQLite splits unquoted module arguments at commas, so names=a,b arrives in two pieces and must
  // still count as 2 names. The list ending in KEY has the full nine names, which gets it past the
  // count check to the clash with the key column, found regardless of case.
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"'" + Path("none") + "'",
       "kestrel: " + Path("none") +
           ": cannot open the dataset to read (open mode 2) (KST_DOS_ERROR); no dataset there"},
      {"", "the dataset's path is missing"},
      {"'" + addr_ + "', bogus=1", "unknown argument \"bogus=1\""},
      {"'" + addr_ + "', mode=write", "unknown argument \"mode=write\""},
      {"'" + addr_ + "', names=a,b", "names= gives 2 names for 9 fields"},
      {"'" + addr_ + "', names='a,b,c,d,e,f,g,h,KEY'", "two columns are named \"KEY\""},
      {"'" + addr_ + "', names='a,,c'", "names= holds an empty name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string error = Attach("bad", c.arguments);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The expected text stops at "(KST_", so the test does not depend on which status the engine gives
// for the refused open.
TEST_F(BadInputTest, ADatasetHeldExclusivelyCannotBeOpened) {
  const std::string held = Path("held");
  ASSERT_NO_FATAL_FAILURE(LoadAddresses("held", "key,f1,f2,f3,f4,f5,f6,f7,f8,f9\nH1,a,,,,,,,,\n"));
  ChildProcess holder([&] {
    HSTR name = HostStrAlloc(held.data(), static_cast<uint32_t>(held.size()));
    const int16_t cache = 0;
    const int16_t exclusive = 1;
    int32_t handle = 0;
    return KdxOpen(&name, &cache, &exclusive, &handle);
  });
  // Waiting for the child's result ensures that it holds the dataset before the table tries to
  // open it; without this either side could come first.
  ASSERT_EQ(holder.Result(), KST_OK);
  const std::string error = Attach("held", "'" + held + "'");
  EXPECT_NE(error.find(held + ": cannot open the dataset to read (open mode 2) (KST_"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("another program may hold it exclusively"), std::string::npos) << error;
  // The child's handle is never closed, so the exclusive hold lasts until the process is released.
  // The same Attach must then succeed, under the same table name.
  holder.Release();
  EXPECT_EQ(Attach("held", "'" + held + "'"), "");
}

TEST_F(BadInputTest, RowsThatCannotBeStoredWriteNothing) {
  // This second table is on the same dataset as addr but without mode=shared. A write that slipped
  // through it would therefore show up in the dump of addr_.
  ASSERT_EQ(Attach("reader", "'" + addr_ + "'"), "");
  const std::string typed = Path("typed");
  WriteWholeFile(typed + ".csv", "key,f1,f2,f3\nT1,a,1,2\n");
  ASSERT_TRUE(Succeeded(Kdx({"load", typed, typed + ".csv", "--create", "--descriptor", "X$*10,&,%",
                             "--key-length", "8"})));
  ASSERT_EQ(Attach("typed", "'" + typed + "', mode=shared"), "");
  // The limits are counted in bytes: 'MAS' is 3 against a width of 2, and 'LONGER THAN10' is 13
  // against a key length of 10. A key of blanks only counts as empty. The UPDATE and DELETE cases
  // need rows that match their WHERE, since with no row to change they would end without an error.
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"INSERT INTO addr(key, f6) VALUES('B1', 'MAS')",
       "column f6: 3 bytes, wider than its width of 2"},
      {"INSERT INTO addr(key, f1) VALUES('B1', x'410141')", "cannot hold the byte 0x01"},
      {"INSERT INTO addr(key) VALUES('LONGER THAN10')",
       "key \"LONGER THAN10\" is 13 bytes, longer than the key length of 10"},
      {"INSERT INTO addr(key) VALUES(NULL)", "the key cannot be NULL"},
      {"INSERT INTO addr(key) VALUES('   ')", "the key cannot be empty"},
      {"INSERT INTO addr(key, raw) VALUES('B1', x'00')", "the raw column cannot be written"},
      {"UPDATE addr SET raw = x'00' WHERE key = 'K000010'", "the raw column cannot be written"},
      {"UPDATE addr SET key = NULL WHERE key = 'K000010'", "the key cannot be NULL"},
      {"UPDATE addr SET f6 = 'XYZ' WHERE f5 = 'Boston'", "wider than its width of 2"},
      {"INSERT INTO reader(key) VALUES('B1')",
       "the table was opened to read: writes need mode=shared"},
      {"DELETE FROM reader WHERE key = 'K000010'", "writes need mode=shared"},
      {"INSERT INTO typed(key, f2) VALUES('B1', 'abc')", "column f2: not a number"},
      {"INSERT INTO typed(key, f2) VALUES('B1', x'31')", "column f2: not a number"},
      {"INSERT INTO typed(key, f3) VALUES('B1', 70000)", "does not fit a 16-bit integer"},
      {"INSERT INTO typed(key, f3) VALUES('B1', 1.5)", "column f3: not an integer"},
  };
  const std::string before = Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string error = Exec(c.statement);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test. It shows that the refusal comes from the module and not from SQLite's own
    // checks.
    EXPECT_EQ(error.rfind("kestrel: ", 0), 0u) << error;
  }
  EXPECT_EQ(Dump(), before);
  // Dump() covers only addr_, so the typed dataset is checked here: just the row loaded at the
  // start may remain. It was loaded with bare line feeds, but the dump ends its lines with CR LF.
  const KdxResult typed_get = Kdx({"dump", typed, "--shared"});
  EXPECT_EQ(typed_get.out, "key,f1,f2,f3\r\nT1,a,1,2\r\n");
}

// Keys out of order, which only damage makes: the walk ends with an error, whether the engine
// or the walk's own check finds it.
TEST_F(BadInputTest, ADamagedDatasetEndsTheWalkWithAnError) {
  // The message names the last good key. With groups A, D and then B, C the walk reads A and D,
  // and B fails because it does not come after D. A repeated B fails too, since each key must be
  // greater than the one before. The key with a zero byte is given its length of 3, as the literal
  // would otherwise end at the zero and become a plain "B".
  const struct {
    const char* name;
    std::vector<GroupSpec> groups;
    const char* message;
  } cases[] = {
      {"a later group before an earlier one",
       {{{Primary("A"), -1, ""}, {Primary("D"), -1, ""}},
        {{Primary("B"), -1, ""}, {Primary("C"), -1, ""}}},
       "cannot read the record after \"D\" (KST_SEQUENCE_ERROR)"},
      {"a key twice",
       {{{Primary("A"), -1, ""}, {Primary("B"), -1, ""}, {Primary("B"), -1, ""}}},
       "cannot read the record after \"B\" (KST_SEQUENCE_ERROR)"},
      {"a key holding a zero byte",
       {{{Primary("A"), -1, ""},
         {Primary(std::string("B\0x", 3)), -1, ""},
         {Primary("C"), -1, ""}}},
       "cannot read the record after \"A\" (KST_SEQUENCE_ERROR)"},
  };
  // The counter gives each case its own dataset and table, DAMAGED1 with damaged1 and so on.
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = Path("DAMAGED" + std::to_string(++made));
    HSTR name = HostStrAlloc(base.data(), static_cast<uint32_t>(base.size()));
    HSTR descriptor = HostStrAlloc("$", 1);
    // The engine's calls take their numbers by address, so these have to be variables.
    const int16_t key_length = 10, group_size = 1024, initial_groups = 1, fifth = 0;
    ASSERT_EQ(KdxCreate(&name, &key_length, &group_size, &initial_groups, &fifth, &descriptor),
              KST_OK);
    HostStrFree(name);
    HostStrFree(descriptor);
    // The damaged groups go in after a proper create and before the table is attached.
    WriteDatasetImage(base, c.groups);
    const std::string table = "damaged" + std::to_string(made);
    // Attaching must still succeed: the damage is to be reported by the walk, not by the open.
    ASSERT_EQ(Attach(table, "'" + base + "'"), "");
    // With no condition on the key, count(*) has to step through every record and so reaches the
    // damage.
    const std::string error = Exec("SELECT count(*) FROM " + table);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kdx::test
