// One virtual table: the dataset it reads, its columns, and the handles its cursors walk with.
// Columns: 0 the primary key, 1 to N the fields, N + 1 the hidden raw record.
#ifndef KDX_SQLITE_TABLE_H_
#define KDX_SQLITE_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sqlite/fields.h"
#include "sqlite/handle.h"
#include "sqlite/sqlite_api.h"
#include "sqlite/table_args.h"

namespace kdx::sql {

// What the module keeps per connection: the number of KdxGet calls its tables made, which
// kestrel_reads() returns (how the tests see which plan ran).
struct ModuleState {
  int64_t reads = 0;
};

struct Table {
  sqlite3_vtab base = {};  // first: SQLite hands the table back as this
  ModuleState* state = nullptr;
  sqlite3* db = nullptr;
  TableArgs args;
  std::vector<Field> fields;
  std::vector<std::string> column_names;  // key, the fields, raw
  int key_length = 0;                     // of the primary key
  double records = 0;                     // when the table was connected: for the costs
  // Every handle open on the dataset; the first writes and serves the first cursor, the others
  // serve cursors open at the same time (a join of the table with itself).
  struct Lease {
    std::unique_ptr<Handle> handle;
    bool lent = false;
  };
  std::vector<Lease> handles;

  Handle* main() const { return handles.front().handle.get(); }

  int raw_column() const { return static_cast<int>(fields.size()) + 1; }
  // The key index that serves a column: 0 for the key, a keyed field's number; -1 for none.
  int KeyIndexOf(int column) const;
  // The longest text key index `key_index` holds.
  uint32_t KeyLengthOf(int key_index) const;

  // A handle for a cursor: one that no cursor holds, else a new one. Null with the table's
  // error set when a new one does not open.
  Handle* Lend();
  void Return(const Handle* handle);

  // KdxGet, counted.
  [[nodiscard]] int16_t Get(Handle* handle, int16_t key_index, int16_t mode, HostText* key_in,
                            HostText* key_out, HostText* primary_out, HostText* data);

  // Sets the error SQLite reports: "kestrel: PATH: what (STATUS)", the status left out when 0.
  void Fail(const std::string& what, int16_t status = 0);
};

}  // namespace kdx::sql

#endif  // KDX_SQLITE_TABLE_H_
