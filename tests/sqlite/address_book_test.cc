// The address book and the kestrel table on one dataset, in turn (the book opens it
// exclusively): each reads what the other wrote, in the book's own record layout.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "addrdemo/address_book.h"
#include "addrdemo/engine_calls.h"
#include "tests/support/temp_dir.h"

namespace kdx::test {
namespace {

using addrdemo::Edit;

// The book's window reduced to the texts it shows.
class ShownTexts : public addrdemo::AddressView {
 public:
  std::string Text(Edit edit) const override {
    const auto found = texts_.find(edit);
    return found == texts_.end() ? "" : found->second;
  }
  void SetText(Edit edit, const std::string& text) override { texts_[edit] = text; }
  void SetPrimaryKey(const std::string& key) override { key_ = key; }
  void SetStatus(const std::string&) override {}
  void ShowWarning(const std::string&) override {}
  void Beep() override {}
  const std::string& key() const { return key_; }

 private:
  std::map<Edit, std::string> texts_;
  std::string key_;
};

class AddressBookTest : public ::testing::Test {
 protected:
  AddressBookTest() : binding_(KDXENGC_PATH), dataset_(dir_.File(addrdemo::kDatasetName)) {}

  void SetUp() override { ASSERT_TRUE(binding_.loaded()) << binding_.error(); }

  // Runs the statements on a connection of their own, closed afterwards so the book can open
  // the dataset; the rows as "a|b" lines, or the error.
  std::string Sql(const std::string& statements) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_enable_load_extension(db, 1);
    char* error = nullptr;
    std::string text;
    if (sqlite3_load_extension(db, KDX_SQLITE_MODULE, nullptr, &error) != SQLITE_OK ||
        sqlite3_exec(
            db,
            ("CREATE VIRTUAL TABLE book USING kestrel('" + dataset_ +
             "', mode=shared, names='name,last,first,address,city,state,zip,phone,notes');" +
             statements)
                .c_str(),
            Row, &text, &error) != SQLITE_OK) {
      text = error == nullptr ? "error" : error;
    }
    sqlite3_free(error);
    sqlite3_close(db);
    return text;
  }

  static int Row(void* text, int columns, char** values, char**) {
    auto* out = static_cast<std::string*>(text);
    for (int i = 0; i < columns; ++i) *out += std::string(i ? "|" : "") + values[i];
    *out += "\n";
    return 0;
  }

  TempDir dir_;
  addrdemo::BindingLibrary binding_;
  std::string dataset_;
  ShownTexts view_;
};

TEST_F(AddressBookTest, EachReadsWhatTheOtherWrote) {
  {
    addrdemo::AddressBook book(binding_.calls(), view_, dataset_);
    book.Startup();
    book.ClearDisplay();
    view_.SetText(Edit::kLastName, "Lovelace");
    view_.SetText(Edit::kFirstName, "Ada");
    view_.SetText(Edit::kCity, "London");
    book.AddNewRec();
    book.Shutdown();
  }
  // The book keeps a length byte before the text of its last name, first name and address.
  EXPECT_EQ(Sql("SELECT key, name = 'Lovelace' || char(2) || 'Ada', last = char(8) || 'Lovelace', "
                "substr(last, 2), substr(first, 2), city FROM book WHERE city = 'london'"),
            "0000000001|1|1|Lovelace|Ada|London\n");
  EXPECT_EQ(Sql("INSERT INTO book(key, name, last, first, city, state) VALUES('0000000002', "
                "'Hopper' || char(2) || 'Grace', char(6) || 'Hopper', char(5) || 'Grace', "
                "'New York', 'NY')"),
            "");
  addrdemo::AddressBook book(binding_.calls(), view_, dataset_);
  book.Startup();
  book.MoveLast();
  EXPECT_EQ(view_.key(), "0000000002");
  EXPECT_EQ(view_.Text(Edit::kLastName), "Hopper");
  EXPECT_EQ(view_.Text(Edit::kFirstName), "Grace");
  EXPECT_EQ(view_.Text(Edit::kCity), "New York");
  EXPECT_EQ(view_.Text(Edit::kState), "NY");
  book.Shutdown();
}

}  // namespace
}  // namespace kdx::test
