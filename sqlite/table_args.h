// The arguments of CREATE VIRTUAL TABLE ... USING kestrel(...): the dataset's path first (quoted
// or not), then `mode=read` (the default: shared read, open mode 2) or `mode=shared` (shared
// update, open mode 3), and `names=a,b,...` naming the fields' columns in order. SQLite splits
// the arguments at commas, so the names may be given quoted (names='a,b') or as they stand: a
// bare argument after names= is one more name.
#ifndef KDX_SQLITE_TABLE_ARGS_H_
#define KDX_SQLITE_TABLE_ARGS_H_

#include <string>
#include <vector>

namespace kdx::sql {

struct TableArgs {
  std::string path;
  bool shared_update = false;
  std::vector<std::string> names;  // empty: f1 ... fN
};

// False, with `problem` set, for a missing path, an unknown argument or mode, or a name that
// is empty.
[[nodiscard]] bool ParseTableArgs(int argc, const char* const* argv, TableArgs* args,
                                  std::string* problem);

}  // namespace kdx::sql

#endif  // KDX_SQLITE_TABLE_ARGS_H_
