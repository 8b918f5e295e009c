// Query planning (xBestIndex): which key a query walks and which constraints bound the walk.
//  - key = ?, and ranges (>, >=, <, <=, BETWEEN) on the key: the primary key.
//  - fN = ?, and ranges with a lower bound on a keyed field: that secondary key. A record whose
//    keyed field is empty has no entry under the key, so a range without a lower bound, which
//    would have to return it, is left to the full walk.
//  - anything else: the primary key from its first record to its last (the full walk).
// The walk answers its constraints itself, comparing normalised keys as the engine does
// (letter case ignored), so SQLite does not test them again. ORDER BY key costs no sort on a
// walk of the primary key and under fN = ?, whose rows come in primary key order.
#ifndef KDX_SQLITE_PLAN_H_
#define KDX_SQLITE_PLAN_H_

#include "sqlite/sqlite_api.h"
#include "sqlite/table.h"

namespace kdx::sql {

enum class Lower : int { kNone = 0, kGreater = 1, kGreaterEqual = 2, kEqual = 3 };
enum class Upper : int { kNone = 0, kLess = 1, kLessEqual = 2 };

// What xFilter is given: the key to walk and its bounds. The constraint values come in order,
// the lower bound (or the equal value) first.
struct Plan {
  int key_index = 0;
  Lower lower = Lower::kNone;
  Upper upper = Upper::kNone;

  int Encode() const;
  static Plan Decode(int number);
};

// Fills the index information with the cheapest plan; SQLITE_OK or SQLITE_NOMEM.
int ChoosePlan(const Table& table, sqlite3_index_info* info);

}  // namespace kdx::sql

#endif  // KDX_SQLITE_PLAN_H_
