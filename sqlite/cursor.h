// A walk of one statement over the dataset (xFilter, xNext, xColumn): the plan's key from its
// lower bound while its upper bound holds, one KdxGet per row. Each call sees the dataset as
// the engine's freshness rules make it, so another program's changes are seen from the next
// row on; the walk steps from the key it reached last, whatever was added or removed around it.
#ifndef KDX_SQLITE_CURSOR_H_
#define KDX_SQLITE_CURSOR_H_

#include <string>
#include <string_view>
#include <vector>

#include "sqlite/fields.h"
#include "sqlite/handle.h"
#include "sqlite/plan.h"
#include "sqlite/sqlite_api.h"
#include "sqlite/table.h"

namespace kdx::sql {

// Bounds on normalised key text; a missing bound admits everything on its side.
struct KeyRange {
  bool nothing = false;  // a NULL bound, or one no key can meet
  bool has_lower = false;
  bool lower_inclusive = false;
  std::string lower;
  bool has_upper = false;
  bool upper_inclusive = false;
  std::string upper;

  bool AboveLower(std::string_view key) const;
  bool BelowUpper(std::string_view key) const;
};

// The bounds of a plan from xFilter's values, limited to keys of `key_length` bytes.
KeyRange RangeOf(const Plan& plan, sqlite3_value** values, uint32_t key_length);

class Cursor {
 public:
  sqlite3_vtab_cursor base = {};  // first: SQLite hands the cursor back as this
  static Cursor* From(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<Cursor*>(cursor); }

  Cursor(Table* table, Handle* handle) : table_(table), handle_(handle) {}
  ~Cursor() { table_->Return(handle_); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // SQLite statuses; a failure sets the table's error.
  int Filter(const Plan& plan, sqlite3_value** values);
  int Next();
  bool eof() const { return eof_; }
  int Column(sqlite3_context* context, int column);
  std::string_view key() const { return key_; }
  std::string_view record() const { return record_; }

 private:
  // Takes the row the last read reached; false (error set) for a failed read or a key that does
  // not follow the one before, which only a damaged dataset makes.
  [[nodiscard]] bool Land(int16_t status);
  // The primary key of the row reached last, for messages.
  std::string LastKey() const;
  // Steps until a row the range admits, or the end.
  int Advance();
  // Whether the range admits the row; false with error_ set when its fields cannot be found.
  bool Admitted();
  // Sets the table's error and ends the walk; the SQLite status.
  int Failed(const std::string& what, int16_t status);
  [[nodiscard]] bool LocateRow();

  Table* table_;
  Handle* handle_;
  int16_t walk_key_ = 0;  // the key index walked
  int filter_field_ = 0;  // a keyed field whose range the walk tests itself (the full walk)
  bool single_ = false;   // a primary key equality: one row at most
  KeyRange range_;
  bool eof_ = true;
  int error_ = SQLITE_OK;  // what the walk failed with
  HostText key_in_;        // the seek's text
  HostText upper_in_;      // the steps' condition
  HostText key_out_;
  HostText primary_;
  HostText data_;
  // What the last read reached, in the host strings above: valid until the next read.
  std::string_view key_;
  std::string_view reached_;  // the walked key's text: the key, or a secondary value
  std::string_view record_;   // empty for a record stored without data
  std::string last_;          // the index key reached last
  std::string order_;         // the index key reached now
  bool spans_ready_ = false;
  std::vector<FieldSpan> spans_;
};

}  // namespace kdx::sql

#endif  // KDX_SQLITE_CURSOR_H_
