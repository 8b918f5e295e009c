// Input texts and records whose reference is neither 0 nor a live string (freed or forged) are
// refused by every call that reads one, and change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

// Keeps one table of calls, each with a single bad reference, and the sound arguments they share.
// The sound ones are needed so that a refusal can come from nothing but the reference under test.
class InputStringsTest : public CallsTest {
 protected:
  // Each case passes `bad` where the call reads one input text; every other argument is sound.
  struct Case {
    const char* what;
    // The reference arrives by value, so a call that wrote to its variable would change a copy and
    // not the value used by the next case.
    std::function<int16_t(HSTR bad)> call;
  };

  // The functions capture the fixture, so the list must not outlive it. They use handle_ when they
  // run, so the dataset must be open by then.
  std::vector<Case> Cases() {
    return {
        {"create name",
         [&](HSTR bad) {
           return api::Create(&bad, &key_length_, &group_size_, &groups_, &zero_, dollar_.cptr());
         }},
        {"create descriptor",
         [&](HSTR bad) {
           // The name is sound and not yet in use, so a descriptor accepted by mistake would leave
           // a new dataset behind, which the end of the test looks for.
           return api::Create(other_.cptr(), &key_length_, &group_size_, &groups_, &zero_, &bad);
         }},
        {"kill name", [&](HSTR bad) { return api::Kill(&bad); }},
        {"open name",
         [&](HSTR bad) {
           HostHandle opened = 0;
           return api::Open(&bad, &zero_, &zero_, &opened);
         }},
        {"get key",
         [&](HSTR bad) {
           // A seek is used because it reads the key in; a plain step would have no need of it.
           const int16_t mode = 0x2000;
           HostString out, primary;
           return api::Get(&handle_, &zero_, &mode, &bad, out.ptr(), primary.ptr(), nullptr);
         }},
        {"put key",
         [&](HSTR bad) {
           HostString record("r");
           return api::Put(&handle_, &bad, record.ptr(), &kRawPut);
         }},
        {"put raw record",
         [&](HSTR bad) {
           // The key NEW is used by no sound put, so finding it later would show that a refused
           // record was stored after all.
           HostString key("NEW");
           return api::Put(&handle_, key.cptr(), &bad, &kRawPut);
         }},
        {"delete key", [&](HSTR bad) { return api::Delete(&handle_, &bad); }},
        {"note name",
         [&](HSTR bad) {
           HostString value("v");
           return api::WriteNote(&handle_, &bad, value.cptr());
         }},
        {"note value",
         [&](HSTR bad) {
           // As with the record, a note called NEW would show that the refused value was written.
           HostString name("NEW");
           return api::WriteNote(&handle_, name.cptr(), &bad);
         }},
        {"read note name",
         [&](HSTR bad) {
           HostString value;
           return api::ReadNote(&handle_, &bad, value.ptr());
         }},
        {"encode format",
         [&](HSTR bad) {
           HostString record;
           return api::Encode(&number_, &bad, record.ptr());
         }},
        {"decode format", [&](HSTR bad) { return api::Decode(record_.cptr(), &bad, &number_); }},
        {"decode record", [&](HSTR bad) { return api::Decode(&bad, percent_.cptr(), &number_); }},
        {"lock name", [&](HSTR bad) { return api::Lock(&handle_, &bad); }},
        {"unlock name", [&](HSTR bad) { return api::Unlock(&handle_, &bad); }},
        {"fetch format",
         [&](HSTR bad) {
           // With handle 0 the format and the record come from the arguments, so each can be made
           // bad in turn without touching the dataset.
           return api::FetchField(&none_, &bad, record_.cptr(), &one_, percent_.cptr(), &number_);
         }},
        {"fetch record",
         [&](HSTR bad) {
           return api::FetchField(&none_, percent_.cptr(), &bad, &one_, percent_.cptr(), &number_);
         }},
        {"fetch type",
         [&](HSTR bad) {
           return api::FetchField(&none_, percent_.cptr(), record_.cptr(), &one_, &bad, &number_);
         }},
        {"store record",
         [&](HSTR bad) {
           return api::StoreField(&none_, percent_.cptr(), &bad, &one_, percent_.cptr(), &number_);
         }},
        {"store type",
         [&](HSTR bad) {
           // The shared record is passed as a variable the call may write to; the test checks at
           // its end that the refused calls left it alone.
           return api::StoreField(&none_, percent_.cptr(), record_.ptr(), &one_, &bad, &number_);
         }},
        {"validation name",
         [&](HSTR bad) {
           HostString report;
           return api::Val(&bad, report.ptr(), &zero_);
         }},
        {"repair name", [&](HSTR bad) { return api::Fix(&bad, &zero_); }},
        {"store string value",
         [&](HSTR bad) {
           // The length is given because the text would otherwise end at its first zero byte and
           // be empty.
           HostString record(std::string("\0\0", 2));
           // For the type "$" the data variable is itself a string reference, so here the value to
           // store is the bad one.
           return api::StoreField(&none_, dollar_.cptr(), record.ptr(), &one_, dollar_.cptr(),
                                  &bad);
         }},
    };
  }

  // The calls take numbers by address, so these live in the fixture, where the functions of the
  // table can point at them.
  int16_t key_length_ = 10, group_size_ = 1024, groups_ = 1, zero_ = 0, one_ = 1;
  int16_t number_ = 7;
  HostHandle none_ = 0;
  // The record is the two bytes of the number 7, low byte first, which fits the format "%". Its
  // length is given so that the zero byte stays part of it.
  HostString dollar_{"$"}, percent_{"%"}, record_{std::string("\x07\x00", 2)};
  HostString other_{Path("other")};
};

TEST_F(InputStringsTest, FreedAndForgedReferencesAreRefusedAndChangeNothing) {
  MakeDataset("$");
  ASSERT_EQ(PutRaw("OLD", "kept"), KST_OK);
  ASSERT_EQ(WriteNote(handle_, "OLD", "kept"), KST_OK);
  // The freed reference was once given out by the host, while the forged one is just a number.
  // Both differ from 0, which stands for an empty string.
  const HSTR freed = HostStrAlloc("gone", 4);
  HostStrFree(freed);
  for (const HSTR bad : {freed, HSTR{0xDEADBEEF}}) {
    for (const Case& c : Cases()) {
      EXPECT_EQ(c.call(bad), KST_BAD_PARAMETER_VALUE) << c.what << " " << std::hex << bad;
    }
  }
  // A status alone does not prove that nothing was written, so the dataset is searched for traces
  // of the refused calls.
  EXPECT_EQ(Get(0, 0x2000, "NEW").status, KST_NOT_FOUND) << "no record was stored";
  EXPECT_EQ(Get(0, 0x2000, "OLD").status, KST_OK);
  EXPECT_EQ(ReadNote(handle_, "NEW"), "#1");
  EXPECT_EQ(ReadNote(handle_, "OLD"), "kept");
  // The expected text needs its length as well, or it would stop in front of the zero byte.
  EXPECT_EQ(std::string(record_.text()), std::string("\x07\x00", 2)) << "inputs stay as they were";
  EXPECT_FALSE(FileExistsAt(Path("OTHER.ISM"))) << "no dataset was made";
}

}  // namespace
}  // namespace kdx::test
