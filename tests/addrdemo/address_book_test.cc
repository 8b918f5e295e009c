// The address book's routines over the real binding, with a view that records what the window
// would show: creating the dataset, keys that count up, the name key, steps that run off an
// end, city order, delete and the notes limit.
#include "addrdemo/address_book.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "addrdemo/engine_calls.h"
#include "tests/addrdemo/engine32.h"
#include "tests/support/temp_dir.h"

namespace addrdemo {
namespace {

using kdx::test::Engine32;
using kdx::test::RecordOf;
using kdx::test::TempDir;

// Each test drives a real AddressBook and judges it mainly by what FakeView recorded. Start builds
// the book on a dataset in the fixture's own temporary directory, Add types a person into the view
// and stores it, and the test then moves, changes or deletes and looks at the edits, key, statuses
// and beeps. Where the stored bytes matter, the book is shut down and Engine32 opens the same
// dataset. Start has to come before Add and StoredRecord, which use the book it makes.
class FakeView : public AddressView {
 public:
  // An edit that was never set reads as empty, like a blank field in a window.
  std::string Text(Edit edit) const override {
    const auto found = texts.find(edit);
    return found == texts.end() ? "" : found->second;
  }
  void SetText(Edit edit, const std::string& text) override { texts[edit] = text; }
  void SetPrimaryKey(const std::string& key) override { primary_key = key; }
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
  void Beep() override { ++beeps; }

  [[nodiscard]] std::string status() const { return statuses.empty() ? "" : statuses.back(); }

  std::map<Edit, std::string> texts;
  std::string primary_key = "0000000000";
  // The whole history is kept, not just the latest text, so a test can check how many statuses a
  // step reported and in which order.
  std::vector<std::string> statuses;
  std::vector<std::string> warnings;
  int beeps = 0;
};

struct Person {
  std::string last, first, city;
};

class AddressBookTest : public ::testing::Test {
 protected:
  AddressBookTest() : binding_(KDXENGC_PATH), dataset_(dir_.File(kDatasetName)) {}

  // A fatal failure here keeps the test body from running, so no test calls through a binding that
  // did not load.
  void SetUp() override { ASSERT_TRUE(binding_.loaded()) << binding_.error(); }

  // May be called again on the same dataset. The new book is constructed before the old one is
  // destroyed, so a test that restarts calls Shutdown first.
  AddressBook& Start() {
    book_ = std::make_unique<AddressBook>(binding_.calls(), view_, dataset_);
    book_->Startup();
    return *book_;
  }

  // Clearing first keeps edits of the record shown before, such as its notes, out of the new one.
  // The key is not given here: AddNewRec chooses it.
  void Add(const Person& p) {
    book_->ClearDisplay();
    view_.SetText(Edit::kLastName, p.last);
    view_.SetText(Edit::kFirstName, p.first);
    view_.SetText(Edit::kCity, p.city);
    book_->AddNewRec();
  }

  // The record under `primary` as the 32-bit engine reads it from the files.
  std::string StoredRecord(const std::string& primary) {
    // The book lets go of the dataset before the second engine opens it. A test can't go on using
    // the book after this without another Start.
    book_->Shutdown();
    Engine32 engine;
    EXPECT_TRUE(engine.loaded());
    const int32_t handle = engine.Open(dataset_);
    EXPECT_NE(handle, 0);
    std::string found, record;
    int16_t status = engine.GetRaw(handle, 0, 2, &found, &record);
    // Mode 2 steps to the next record, so this walks the dataset in primary key order until the
    // key matches or a get fails. GetRaw leaves its outputs alone on failure, so record may still
    // hold an earlier record; the status decides what is returned.
    while (status == KST_OK && found != primary)
      status = engine.GetRaw(handle, 0, 2, &found, &record);
    EXPECT_EQ(engine.close(&handle), KST_OK);
    return status == KST_OK ? record : "";
  }

  // Declaration order matters: dataset_ is built from dir_, and book_, declared last, is destroyed
  // before the view and the binding it was given.
  TempDir dir_;
  BindingLibrary binding_;
  std::string dataset_;
  FakeView view_;
  std::unique_ptr<AddressBook> book_;
};

TEST_F(AddressBookTest, FirstRunCreatesTheDatasetWithItsDescriptorAndKeyLength) {
  Start();
  EXPECT_NE(book_->handle(), 0);
  EXPECT_TRUE(kdx::test::FileExistsAt(dir_.File("ADDRTEST.ISD")));
  EXPECT_TRUE(view_.statuses.empty());
  book_->Shutdown();
  EXPECT_EQ(book_->handle(), 0);

  Engine32 engine;
  int32_t handle = engine.Open(dataset_);
  ASSERT_NE(handle, 0);
  KdxInfoRecord32 info{};
  ASSERT_EQ(engine.info(&handle, &info), KST_OK);
  EXPECT_EQ(info.keyLength, 10);
  EXPECT_EQ(std::string(HostStrData(info.descriptor)), kDescriptor);
  // The descriptor arrives as a host string that the caller has to free.
  HostStrFree(info.descriptor);
  EXPECT_EQ(engine.close(&handle), KST_OK);
}

TEST_F(AddressBookTest, NewRecordsGetTheNextHexadecimalKey) {
  Start();
  // Eleven adds, so that the count passes 9: the tenth key ends in A, where a decimal count would
  // end in 10.
  const std::vector<std::string> expected = {"0000000001", "0000000002", "0000000003", "0000000004",
                                             "0000000005", "0000000006", "0000000007", "0000000008",
                                             "0000000009", "000000000A", "000000000B"};
  for (const std::string& key : expected) {
    Add({"Name" + key, "", ""});
    EXPECT_EQ(view_.primary_key, key);
  }
  // The first add found no record to count on from; the others found the last one.
  EXPECT_EQ(view_.statuses.front(), "KST_NOT_FOUND");
  EXPECT_EQ(view_.status(), "KST_OK");
  EXPECT_TRUE(view_.warnings.empty());
}

TEST_F(AddressBookTest, AddWithEveryEditEmptyStoresANameKeyOfTheByte2) {
  Start();
  book_->AddNewRec();
  ASSERT_EQ(view_.primary_key, "0000000001");
  // Nine strings: the name key "\2", then empty fields and notes.
  EXPECT_EQ(StoredRecord("0000000001"), RecordOf({"\x02", "", "", "", "", "", "", "", ""}));
}

TEST_F(AddressBookTest, TheRecordBytesHoldEachFieldAsTheWindowGaveIt) {
  Start();
  view_.texts = {{Edit::kLastName, "Hopper"},    {Edit::kFirstName, "Grace"},
                 {Edit::kAddress, "1 Navy Way"}, {Edit::kCity, "Arlington"},
                 {Edit::kState, "VA"},           {Edit::kZip, "22202"},
                 {Edit::kPhone, "703 555 0106"}, {Edit::kNotes, "Found the first bug."}};
  book_->AddNewRec();
  // The first string is the name key: last name, byte 2, first name. Last name, first name and
  // address each begin with a byte for their own length (6, 5 and 10), inside the 16-bit length
  // that RecordOf adds; the other fields are plain text. The literal is split after \x0a because
  // the 1 that follows would be read as part of the escape.
  EXPECT_EQ(StoredRecord("0000000001"),
            RecordOf({"Hopper\x02Grace", "\x06Hopper", "\x05Grace",
                      "\x0a"
                      "1 Navy Way",
                      "Arlington", "VA", "22202", "703 555 0106", "Found the first bug."}));
}

TEST_F(AddressBookTest, NextOnTheLastRecordBeepsShowsTheStatusAndKeepsTheRecord) {
  Start();
  Add({"Lovelace", "Ada", "London"});
  Add({"Hopper", "Grace", "Arlington"});
  book_->MoveLast();
  ASSERT_EQ(view_.Text(Edit::kLastName), "Hopper");
  ASSERT_EQ(view_.primary_key, "0000000002");
  ASSERT_EQ(view_.beeps, 0);

  book_->MoveNext();
  EXPECT_EQ(view_.beeps, 1);
  EXPECT_EQ(view_.status(), "KST_NOT_FOUND");
  EXPECT_EQ(view_.Text(Edit::kLastName), "Hopper");
  EXPECT_EQ(view_.primary_key, "0000000002");
  // The cursor came back: Previous goes on from the record shown.
  book_->MovePrevious();
  EXPECT_EQ(view_.Text(Edit::kLastName), "Lovelace");
  // The front end behaves the same way: Lovelace is the first record, so this step fails, beeps
  // and leaves the record shown.
  book_->MovePrevious();
  EXPECT_EQ(view_.beeps, 2);
  EXPECT_EQ(view_.Text(Edit::kLastName), "Lovelace");
}

TEST_F(AddressBookTest, TheCityButtonStepsInCityOrder) {
  Start();
  Add({"Lovelace", "Ada", "London"});
  Add({"Hopper", "Grace", "Arlington"});
  Add({"Turing", "Alan", "Manchester"});
  Add({"Curie", "Marie", "Paris"});
  // In primary key order London, added first, would lead. Arlington coming first below shows that
  // the steps follow the city key.
  book_->SelectKey(kKeyCity);
  EXPECT_EQ(book_->current_key(), kKeyCity);

  book_->MoveFirst();
  EXPECT_EQ(view_.Text(Edit::kCity), "Arlington");
  const std::vector<std::string> forward = {"London", "Manchester", "Paris"};
  for (const std::string& city : forward) {
    book_->MoveNext();
    EXPECT_EQ(view_.Text(Edit::kCity), city);
  }
  book_->MovePrevious();
  EXPECT_EQ(view_.Text(Edit::kCity), "Manchester");
  EXPECT_EQ(view_.Text(Edit::kLastName), "Turing");
  EXPECT_EQ(view_.primary_key, "0000000003");
  book_->MoveLast();
  EXPECT_EQ(view_.Text(Edit::kCity), "Paris");
  EXPECT_EQ(view_.beeps, 0);
}

TEST_F(AddressBookTest, TheNameKeyOrdersByLastNameThenFirstName) {
  Start();
  Add({"Smith", "Zoe", ""});
  Add({"Smithson", "Al", ""});
  Add({"Smith", "Adam", ""});
  // The byte 2 between the names sorts below the letters, so "Smith\2Zoe" comes before
  // "Smithson\2Al": at the sixth byte, 2 is compared with s. Last names that are a prefix of
  // others therefore stay together.
  book_->SelectKey(kKeyName);
  book_->MoveFirst();
  EXPECT_EQ(view_.Text(Edit::kFirstName), "Adam");
  book_->MoveNext();
  EXPECT_EQ(view_.Text(Edit::kFirstName), "Zoe");
  book_->MoveNext();
  EXPECT_EQ(view_.Text(Edit::kLastName), "Smithson");
}

TEST_F(AddressBookTest, DeleteClearsThenStepsOnWithNext) {
  Start();
  Add({"Lovelace", "Ada", "London"});
  Add({"Hopper", "Grace", "Arlington"});
  Add({"Turing", "Alan", "Manchester"});
  book_->SelectKey(kKeyCity);
  book_->MoveFirst();
  book_->MoveNext();
  ASSERT_EQ(view_.Text(Edit::kCity), "London");
  // Dropping the statuses of the adds and moves leaves just what the delete reports: one for the
  // delete itself and one for the step to the next record.
  view_.statuses.clear();

  book_->DeleteCurrentRec();
  EXPECT_EQ(view_.statuses, (std::vector<std::string>{"KST_OK", "KST_OK"}));
  EXPECT_EQ(view_.Text(Edit::kCity), "Manchester");

  // Deleting the last record: the form stays clear and Next's failure replaces the delete's.
  view_.statuses.clear();
  book_->DeleteCurrentRec();
  EXPECT_EQ(view_.statuses, (std::vector<std::string>{"KST_OK", "KST_NOT_FOUND"}));
  EXPECT_EQ(view_.beeps, 1);
  EXPECT_EQ(view_.primary_key, "");
  for (Edit edit : kAllEdits) EXPECT_EQ(view_.Text(edit), "");

  // Hopper's is the one record left, so First finds it and the Next after it beeps.
  book_->MoveFirst();
  EXPECT_EQ(view_.Text(Edit::kCity), "Arlington");
  book_->MoveNext();
  EXPECT_EQ(view_.beeps, 2);
}

TEST_F(AddressBookTest, ModifyRewritesTheCurrentRecordAndItsKeys) {
  Start();
  Add({"Lovelace", "Ada", "London"});
  Add({"Hopper", "Grace", "Arlington"});
  book_->SelectKey(kKeyCity);
  book_->MoveFirst();
  ASSERT_EQ(view_.Text(Edit::kLastName), "Hopper");
  view_.SetText(Edit::kCity, "Zurich");
  view_.SetText(Edit::kNotes, "moved");
  book_->ModifyRec();
  EXPECT_TRUE(view_.warnings.empty());

  // Arlington would have sorted before London and Zurich sorts after it, so the old city key is
  // gone and the new one is in place. The primary key is still 2: the record was rewritten, not
  // added again.
  book_->MoveFirst();
  EXPECT_EQ(view_.Text(Edit::kCity), "London");
  book_->MoveNext();
  EXPECT_EQ(view_.Text(Edit::kCity), "Zurich");
  EXPECT_EQ(view_.Text(Edit::kNotes), "moved");
  EXPECT_EQ(view_.primary_key, "0000000002");
}

TEST_F(AddressBookTest, NotesOf300CharactersAreStoredAsTheirFirst255) {
  Start();
  std::string notes;
  // The letters repeat every 26, so the two ends of the text differ: the first 255 characters
  // start with a, the last 255 with t (45 % 26 = 19). A cut at the wrong end would show.
  for (int i = 0; i < 300; ++i) notes.push_back(static_cast<char>('a' + i % 26));
  view_.SetText(Edit::kNotes, notes);
  book_->AddNewRec();
  ASSERT_TRUE(view_.warnings.empty());
  // Without clearing, the edit would still hold the typed text and the check would not prove a
  // read from the dataset.
  book_->ClearDisplay();
  book_->MoveFirst();
  EXPECT_EQ(view_.Text(Edit::kNotes), notes.substr(0, 255));
  const std::string record = StoredRecord("0000000001");
  // Notes are the last field, so the record ends with their 2 length bytes and 255 characters, 257
  // in all.
  EXPECT_EQ(record.substr(record.size() - 257), RecordOf({notes.substr(0, 255)}));
}

TEST_F(AddressBookTest, EditsLongerThanTheirFieldsAreCut) {
  Start();
  view_.SetText(Edit::kLastName, std::string(40, 'L'));
  view_.SetText(Edit::kFirstName, std::string(25, 'F'));
  view_.SetText(Edit::kState, "NYC");
  book_->AddNewRec();
  book_->ClearDisplay();
  book_->MoveFirst();
  // Cut to the field sizes: 40 to 30, 25 to 20 and 3 to 2, each keeping the front of the text.
  EXPECT_EQ(view_.Text(Edit::kLastName), std::string(30, 'L'));
  EXPECT_EQ(view_.Text(Edit::kFirstName), std::string(20, 'F'));
  EXPECT_EQ(view_.Text(Edit::kState), "NY");
}

TEST_F(AddressBookTest, AFirstOpenThatFailsOtherwiseIsNotReported) {
  // Another program holds the dataset exclusively.
  Start();
  // The first Start creates the dataset; the book must then release it so that the engine can take
  // it and hold it until the end of the test.
  book_->Shutdown();
  Engine32 engine;
  int32_t other = engine.Open(dataset_);
  ASSERT_NE(other, 0);

  Start();
  EXPECT_EQ(book_->handle(), 0);
  EXPECT_TRUE(view_.statuses.empty());
  EXPECT_TRUE(view_.warnings.empty());
  // Later calls report their own status; the handle stays 0 and nothing is closed.
  book_->MoveNext();
  EXPECT_EQ(view_.status(), "KST_BAD_DATASET_NUMBER");
  book_->Shutdown();
  EXPECT_TRUE(view_.warnings.empty());
  EXPECT_EQ(engine.close(&other), KST_OK);
}

}  // namespace
}  // namespace addrdemo
