// Records put from and got into a host structure, encoded and decoded by the descriptor.
#include <gtest/gtest.h>

#include "engine/dataset/datasets.h"
#include "engine/keys/put_key.h"
#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

// The host structure of "X20$,$": two host string members.
struct Person {
  HSTR name = 0;
  HSTR note = 0;
};

class DecodedTest : public CallsTest {
 protected:
  void SetUp() override {
    CallsTest::SetUp();
    MakeDataset("X20$,$");
    person_ = static_cast<Person*>(HostBlockAlloc(sizeof(Person)));
  }
  // The strings go before the block, because their references are stored in it.
  void TearDown() override {
    HostStrFree(person_->name);
    HostStrFree(person_->note);
    HostBlockFree(person_);
    CallsTest::TearDown();
  }
  // Builds the structure in a block of its own, so person_ still holds whatever the last get left
  // there. The strings and the block are freed straight after the call.
  int16_t PutPerson(std::string_view key, std::string_view name, std::string_view note,
                    int16_t mode = 0) {
    Person* p = static_cast<Person*>(HostBlockAlloc(sizeof(Person)));
    p->name = HostStrAlloc(name.data(), static_cast<uint32_t>(name.size()));
    p->note = HostStrAlloc(note.data(), static_cast<uint32_t>(note.size()));
    HostString k(key);
    const int16_t status = api::Put(&handle_, k.cptr(), p, &mode);
    HostStrFree(p->name);
    HostStrFree(p->note);
    HostBlockFree(p);
    return status;
  }
  std::string Name() const {
    return std::string(HostStrData(person_->name), HostStrLen(person_->name));
  }
  std::string Note() const {
    return std::string(HostStrData(person_->note), HostStrLen(person_->note));
  }

  Person* person_ = nullptr;
};

TEST_F(DecodedTest, ModeZeroIsASeekReturningTheDecodedRecord) {
  ASSERT_EQ(PutPerson("K1", "Ann", "first"), KST_OK);
  ASSERT_EQ(PutPerson("K2", "Bob", "second"), KST_OK);
  // The three modes must act alike. The key in is "k2" and the primary out "K2": the seek ignores
  // letter case and returns the key as it was stored.
  for (int16_t mode : {0x0000, 0x1001, 0x1000}) {
    const GetResult r = Get(0, mode, "k2", person_);
    ASSERT_EQ(r.status, KST_OK) << mode;
    EXPECT_EQ(r.primary, "K2");
    EXPECT_EQ(Name(), "Bob");
    EXPECT_EQ(Note(), "second");
  }
  // Index 1 seeks by the first field, the name, so "ann" leads to the record under K1.
  const GetResult by_name = Get(1, 0x1000, "ann", person_);
  ASSERT_EQ(by_name.status, KST_OK);
  EXPECT_EQ(by_name.key, "ann") << "a seek returns the key it was given";
  EXPECT_EQ(by_name.primary, "K1");
  EXPECT_EQ(Note(), "first");
  // A step has no key in to hand back, so the key out is the stored value: from Ann the next one
  // is "Bob" with its capital.
  const GetResult next = Get(1, 0x1002, "", person_);
  EXPECT_EQ(next.key, "Bob");
  EXPECT_EQ(Note(), "second");
}

TEST_F(DecodedTest, ASecondaryEntryWithoutItsRecordIs345) {
  ASSERT_EQ(PutPerson("K1", "Ann", "first"), KST_OK);
  {
    // The braces release the reference to the dataset before the gets below use the same dataset.
    DatasetRef dataset(&handle_);
    // The entry says that the record K9 has the name Ghost, but K9 was never put. Going through
    // PutKey adds the entry alone, which an ordinary put of a record would not do.
    ASSERT_TRUE(PutKey(*dataset.get(),
                       std::string("\x61"
                                   "Ghost\x01"
                                   "K9"),
                       {}, PutMode::kPut)
                    .ok());
  }
  // The seek itself finds the entry; the status comes from the step after it, fetching the record
  // the entry names.
  EXPECT_EQ(Get(1, 0x1000, "ghost", person_).status, 345);
  EXPECT_EQ(Get(1, 0x2000, "ghost").status, KST_OK) << "keys only reads no record";
}

TEST_F(DecodedTest, AStructureOutsideHostMemoryIsRefused) {
  ASSERT_EQ(PutPerson("K1", "Ann", "first"), KST_OK);
  HostString key("K2");
  int16_t mode = 0;
  // The exact status is left open here; what counts is that a missing structure gives no success,
  // in a put or in a get.
  EXPECT_NE(api::Put(&handle_, key.cptr(), nullptr, &mode), KST_OK);
  EXPECT_NE(Get(0, 0x1000, "K1", nullptr).status, KST_OK);
}

}  // namespace
}  // namespace kdx::test
