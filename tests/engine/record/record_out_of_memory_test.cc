// The record calls when no host string can be made: the host string store is filled first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/api.h"
#include "engine/base/build.h"
#include "tests/engine/record/codec_test_support.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

// Takes every slot the host string store has left, so that the next allocation fails, and
// gives them back at the end of the scope.
class FullStringStore {
 public:
  FullStringStore() { TakeRest(); }
  ~FullStringStore() {
    for (HSTR s : held_) HostStrFree(s);
  }
  FullStringStore(const FullStringStore&) = delete;
  FullStringStore& operator=(const FullStringStore&) = delete;

  // Takes the slots that strings released since.
  void TakeRest() {
    for (HSTR s; (s = HostStrAlloc(nullptr, 0)) != 0;) held_.push_back(s);
  }

 private:
  std::vector<HSTR> held_;
};

TEST(RecordOutOfMemoryTest, EveryCallReportsItAndKeepsWhatItPromises) {
  const HostHandle none = 0;
  const int16_t first = 1, second = 2;
  HostString string_format("$,%"), empty_type(""), number_type("%");
  HostString record(Stored("abc") + "zz"), value("keep"), longer("longer"), same("xyz");
  HostString empty_record, encoded("old");
  const HSTR record_before = *record.ptr();
  const HSTR encoded_before = *encoded.ptr();
  HostBlock structure(6);
  structure.SetString(0, 0);
  structure.Fill(4, "zz");
  int16_t number = 0;

  FullStringStore full;
  ASSERT_EQ(HostStrAlloc(nullptr, 0), 0u);

  // Fetch: the old string is released and the variable left empty.
  const HSTR kept = *value.ptr();
  EXPECT_EQ(api::FetchField(&none, string_format.cptr(), record.cptr(), &first, empty_type.cptr(),
                            value.ptr()),
            KST_OUT_OF_MEMORY);
  EXPECT_EQ(*value.ptr(), 0u);
  EXPECT_FALSE(HostStrIsValid(kept));
  full.TakeRest();
  EXPECT_EQ(api::FetchField(&none, string_format.cptr(), record.cptr(), &second, number_type.cptr(),
                            &number),
            KST_OK);

  // Store: a string of another length needs a new record; the record stays as it was.
  EXPECT_EQ(api::StoreField(&none, string_format.cptr(), record.ptr(), &first, empty_type.cptr(),
                            longer.ptr()),
            KST_OUT_OF_MEMORY);
  EXPECT_EQ(*record.ptr(), record_before);
  EXPECT_EQ(api::StoreField(&none, string_format.cptr(), record.ptr(), &first, empty_type.cptr(),
                            same.ptr()),
            KST_OK);
  EXPECT_EQ(record.text(), Stored("xyz") + "zz");
  // No empty record can be made.
  EXPECT_EQ(api::StoreField(&none, string_format.cptr(), empty_record.ptr(), &second,
                            number_type.cptr(), &number),
            KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(*empty_record.ptr(), 0u);

  // Encode: the record argument is unchanged.
  structure.SetString(0, *same.ptr());
  EXPECT_EQ(api::Encode(structure.data(), string_format.cptr(), encoded.ptr()), KST_OUT_OF_MEMORY);
  EXPECT_EQ(*encoded.ptr(), encoded_before);

  // Decode: the 16-bit build stops; the 32-bit build leaves the member empty and goes on.
  structure.SetString(0, 0);
  structure.Fill(4, "..");
  EXPECT_EQ(api::Decode(record.cptr(), string_format.cptr(), structure.data()),
            kBuild16 ? KST_OUT_OF_MEMORY : KST_OK);
  EXPECT_EQ(structure.String(0), 0u);
  EXPECT_EQ(structure.bytes().substr(4), kBuild16 ? ".." : "zz");
}

}  // namespace
}  // namespace kdx::test
