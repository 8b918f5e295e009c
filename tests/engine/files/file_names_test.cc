/*
 * Checks how one dataset name becomes the full paths of its files: the last component is
 * upper-cased, the extension replaced, and the final letter tells the files apart. The 16-bit
 * build remembers part of the last extension between calls, so the rows of both tables depend on
 * their order.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/files/file_names.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

using FileNamesTest = EngineTest;

// A failure is recorded but does not stop the test, so cases that expect an error call DeriveNames
// directly.
DatasetNames Derive(std::string_view name) {
  DatasetNames names;
  EXPECT_TRUE(DeriveNames(name, &names).ok()) << name;
  return names;
}

TEST_F(FileNamesTest, ExtensionReplacedAndLastComponentUpperCased) {
  // The 16-bit build also keeps the extension of a name with one of three or more characters
  // for the rows that follow.
  const struct {
    const char* name;
    const char* data_32;
    // Depends on the rows before it: "addr." gives .TXD because "Mixed.case.txt" left .TX behind
    // and an empty extension is too short to change it.
    const char* data_16;
  } cases[] = {
      {"/data/ADDR.TXT", "/data/ADDR.ISD", "/data/ADDR.TXD"},
      {"/data.v1/ADDR", "/data.v1/ADDR.ISD",
       "/data.v1/ADDR.ISD"},  // a folder's dot is no extension
      {"/data/addr", "/data/ADDR.ISD", "/data/ADDR.ISD"},
      {"/Data/Mixed.case.txt", "/Data/MIXED.CASE.ISD", "/Data/MIXED.CASE.TXD"},
      {"/data//x/../addr.", "/data/ADDR.ISD", "/data/ADDR.TXD"},
      {"/data/\xe9t\xe9", "/data/\xe9T\xe9.ISD", "/data/\xe9T\xe9.ISD"},  // high bytes stay
  };
  for (const auto& c : cases) {
    const DatasetNames n = Derive(c.name);
    const std::string data = kBuild16 ? c.data_16 : c.data_32;
    // Dropping only the last letter keeps the remembered part, so ADDR.TXD leads to ADDR.TXF,
    // ADDR.TXM and ADDR.TXL.
    const std::string stem = data.substr(0, data.size() - 1);
    EXPECT_EQ(n.data, data) << c.name;
    EXPECT_EQ(n.first_key, stem + "F");
    EXPECT_EQ(n.map, stem + "M");
    EXPECT_EQ(n.lock, stem + "L");
  }
}

TEST_F(FileNamesTest, RelativeNamesBecomeFullPaths) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The working directory is compared unchanged, since only the last component is upper-cased.
  EXPECT_EQ(Derive("addr").data, std::string(cwd) + "/ADDR.ISD");
}

TEST_F(FileNamesTest, TheNameEndsAtItsFirstZeroByte) {
  // The length is given because a plain literal would already stop at the zero; 11 takes in the
  // "cd" that must be dropped.
  EXPECT_EQ(Derive(std::string_view("/data/ab\0cd", 11)).data, "/data/AB.ISD");
}

TEST_F(FileNamesTest, BlanksAreRemovedOnlyByThe16BitBuild) {
  const std::string data = Derive("/data/my addr").data;
  EXPECT_EQ(data, kBuild16 ? "/data/MYADDR.ISD" : "/data/MY ADDR.ISD");
}

TEST_F(FileNamesTest, The16BitBuildKeepsExtensionTemplates) {
  const struct {
    const char* name;
    const char* data_32;
    const char* data_16;
  } sequence[] = {
      {"/d/ADDR.ABC", "/d/ADDR.ISD", "/d/ADDR.ABD"},
      {"/d/ADDR.x", "/d/ADDR.ISD", "/d/ADDR.ABD"},  // too short: templates stay
      {"/d/ADDR", "/d/ADDR.ISD", "/d/ADDR.ISD"},    // no extension: ".IS" comes back
      {"/d/ADDR.qrstu", "/d/ADDR.ISD", "/d/ADDR.QRD"},
      {"/d.v1/ADDR", "/d.v1/ADDR.ISD", "/d.v1/ADDR.ISD"},  // a folder's dot changes nothing
  };
  // Order matters: ".ABC" leaves .AB for the ".x" row, and ".qrstu" keeps just its first two
  // letters, giving .QRD.
  for (const auto& step : sequence) {
    const DatasetNames n = Derive(step.name);
    const std::string data = kBuild16 ? step.data_16 : step.data_32;
    EXPECT_EQ(n.data, data) << step.name;
    EXPECT_EQ(n.map, data.substr(0, data.size() - 1) + "M");
  }
}

TEST_F(FileNamesTest, AFailedFullPathIsADosError) {
  DatasetNames names;
  // This name fails by its length alone, with no rule armed; the next one is short and fails only
  // through the injected error.
  EXPECT_EQ(DeriveNames("/" + std::string(300, 'a'), &names).code(), KST_DOS_ERROR);
  env_.AddRule({.op = platform::Op::kFullPath, .error = platform::kErrPathNotFound});
  EXPECT_EQ(DeriveNames("/data/addr", &names).code(), KST_DOS_ERROR);
  if constexpr (kBuild16) {
    EXPECT_EQ(Library().extended_error, 201);
  }
}

}  // namespace
}  // namespace kdx::test
