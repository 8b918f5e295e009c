/*
 * Checks the text api::ReturnCode gives for a status: a name for known codes, and KST_OTHER_ERROR
 * with the number in brackets for the others tried, negative ones included. Each result goes into
 * a HostString and is read back as text.
 */
#include <gtest/gtest.h>

#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

using ReturnCodeTest = EngineTest;

TEST_F(ReturnCodeTest, NamesEveryCodeAndFallsBackForTheRest) {
  const struct {
    int16_t code;
    const char* text;
  } cases[] = {
      {0, "KST_OK"},
      {1, "KST_NOT_FOUND"},
      {4, "KST_BAD_DATASET_NUMBER"},
      {7, "KST_BAD_PARAMETER_VALUE"},
      {13, "KST_DOS_ERROR"},
      {18, "KST_OUT_OF_FILE_HANDLES"},
      {19, "KST_BUSY"},
      {22, "KST_INTERUPTED"},
      {KST_INTERRUPTED, "KST_INTERUPTED"},  // the correct spelling is the same status
      {20, "KST_OTHER_ERROR (20)"},
      {21, "KST_OTHER_ERROR (21)"},
      {23, "KST_OTHER_ERROR (23)"},
      {-1, "KST_OTHER_ERROR (-1)"},
      {1001, "KST_OTHER_ERROR (1001)"},
      {-32768, "KST_OTHER_ERROR (-32768)"},
  };
  for (const auto& c : cases) {
    HostString text;
    *text.ptr() = api::ReturnCode(&c.code);
    EXPECT_EQ(text.text(), c.text) << c.code;
  }
}

TEST_F(ReturnCodeTest, EveryNamedCodeHasItsOwnName) {
  for (int16_t code = 0; code <= 22; ++code) {
    HostString text;
    *text.ptr() = api::ReturnCode(&code);
    const bool unnamed = code == 20 || code == 21;
    // rfind from position 0 can match only at the start, so this is a prefix test: 20 and 21 must
    // fall back, the other codes up to 22 must not.
    EXPECT_EQ(text.text().rfind("KST_OTHER_ERROR", 0) == 0, unnamed) << code;
  }
}

}  // namespace
}  // namespace kdx::test
