// Writes through the table (xUpdate), when it was opened with mode=shared. Every row is one
// engine call, or two for an UPDATE that changes the key (the record under the new key is added,
// then the old one deleted); each call is atomic. A row is stored when the statement reaches
// it: a statement that fails midway keeps the rows before it, and ROLLBACK does not take back
// what was stored.
//  - INSERT adds (a key already stored is a constraint error; INSERT OR REPLACE replaces,
//    INSERT OR IGNORE passes over it).
//  - UPDATE replaces the record under its key; a key that changes only in letter case or blanks
//    is the same key and keeps the new spelling.
//  - DELETE removes the record; one already gone is no error.
// Every value is checked before the engine is called, so a bad row writes nothing.
#ifndef KDX_SQLITE_WRITES_H_
#define KDX_SQLITE_WRITES_H_

#include "sqlite/sqlite_api.h"
#include "sqlite/table.h"

namespace kdx::sql {

// xUpdate's arguments as SQLite passes them to a WITHOUT ROWID table: argv[0] the old key (NULL
// for an INSERT); then, except for a DELETE, argv[1] and one value per column from argv[2].
int WriteRow(Table* table, int argc, sqlite3_value** argv);

}  // namespace kdx::sql

#endif  // KDX_SQLITE_WRITES_H_
