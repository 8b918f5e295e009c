/*
 * Compares what kdx info prints, and how kdx load answers bad JSON lines, with fixed expected
 * text. The datasets are created by running the tool, while notes are written from the test
 * process through the engine's own calls. Each note is written and its handle closed before info
 * runs, so the tool reads what is stored in the files.
 */
#include <string>
#include <vector>

#include "kdx/kdxeng32.h"
#include "tests/tools/tool_fixture.h"

namespace kdx::test {
namespace {

// The engine takes its arguments by pointer, so names and numbers need variables of their own that
// outlast the calls.
void WriteNote(const std::string& dataset, const std::string& name, const std::string& value) {
  HSTR host_name = HostStrAlloc(dataset.data(), static_cast<uint32_t>(dataset.size()));
  HSTR note = HostStrAlloc(name.data(), static_cast<uint32_t>(name.size()));
  HSTR text = HostStrAlloc(value.data(), static_cast<uint32_t>(value.size()));
  const int16_t cache = 0;
  const int16_t mode = 1;
  int32_t handle = 0;
  // ASSERT returns from this function on a failed open, so the write and the close never run on a
  // handle that was not given.
  ASSERT_EQ(KdxOpen(&host_name, &cache, &mode, &handle), KST_OK);
  EXPECT_EQ(KdxWriteNote(&handle, &note, &text), KST_OK);
  EXPECT_EQ(KdxClose(&handle), KST_OK);
  HostStrFree(host_name);
  HostStrFree(note);
  HostStrFree(text);
}

TEST_F(ToolTest, InfoShowsTheHeaderFieldsKeysAndNotes) {
  // The six entries expected below are 2 records plus 2 secondary keys for each, from the fields
  // marked X: 2 + 2 * 2. Keys are numbered by field, so the second of them is key 3.
  ASSERT_TRUE(Succeeded(Kdx({"load", Path("orders.2024"), "-", "--create", "--descriptor",
                             "X$*30,%,X12$,#", "--key-length", "12", "--group-size", "32768"},
                            "key,f1,f2,f3,f4\nA,x,1,y,2.5\nB,x,2,z,3\n")));
  WriteNote(Path("orders"), "Region", "North");
  WriteNote(Path("orders"), "Owner", "Sales, East");
  const KdxResult info = Kdx({"info", Path("orders.2025")});  // the same files
  ASSERT_TRUE(Succeeded(info));
  for (const std::string& line : std::vector<std::string>{
           "dataset        " + Path("ORDERS"),
           "signature      KESTR20",
           "group size     32768 bytes",
           "key length     12",
           "records        2",
           "entries        6 (records and secondary keys)",
           "descriptor     X$*30,%,X12$,#",
           "fields         4",
           "      1  X$*30     secondary key 1, 30 bytes",
           "      2  %",
           "      3  X12$      secondary key 3, 12 bytes",
           "notes          2 (",
           "  Region = North",
           "  Owner = Sales, East",
       }) {
    EXPECT_TRUE(Contains(info.out, line + "\n") || Contains(info.out, line)) << line << "\n"
                                                                             << info.out;
  }
}

TEST_F(ToolTest, LoadReportsBadJsonLines) {
  ASSERT_TRUE(Succeeded(Kdx({"load", Path("j"), "-", "--create", "--descriptor", "$,%",
                             "--key-length", "4", "--format", "json"},
                            "{\"key\":\"a\",\"fields\":[\"x\",1]}\n")));
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"not json", "not a JSON value"},
      {"[1,2]", "not an object with a \"key\" string and a \"fields\" array"},
      {"{\"key\":\"b\",\"fields\":[\"x\"]}", "1 field, not 2"},
      {"{\"key\":\"b\",\"fields\":[3,1]}", "field 1 must be a string"},
      {"{\"key\":\"b\",\"fields\":[\"x\",null]}", "a field that is neither a string nor a number"},
      {"{\"key\":\"b\",\"fields\":[\"x\",1.5]}", "field 2 (%): \"1.5\" is not a 16-bit integer"},
      {"{\"key\":\"b\",\"fields\":[\"x\",[1]]}", "a nested array"},
  };
  for (const auto& c : cases) {
    const KdxResult result = Kdx({"load", Path("j"), "-", "--format", "json"}, c.line + "\n");
    EXPECT_EQ(result.exit_code, 4) << c.line;
    EXPECT_TRUE(Contains(result.err, "standard input:1: " + c.message)) << result.err;
  }
  // Numbers may come as strings too; the record is what the CSV shape would store.
  ASSERT_TRUE(Succeeded(Kdx({"load", Path("j"), "-", "--format", "json"},
                            "\n{\"fields\":[\"y\",\"-7\"],\"key\":\"b\",\"extra\":1}\n")));
  // The blank first line, the order of the members and the unknown "extra" did no harm, and the
  // string "-7" was stored as a number.
  EXPECT_EQ(Kdx({"dump", Path("j")}).out, "key,f1,f2\r\na,x,1\r\nb,y,-7\r\n");
}

}  // namespace
}  // namespace kdx::test
