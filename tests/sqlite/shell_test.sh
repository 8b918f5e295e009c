#!/bin/sh
# The extension installed into a fresh prefix and loaded into the sqlite3 shell, the way
# docs/sql.md shows it: a per-state count, a join with a CSV imported into SQLite, a write that
# kdx reads back, and the table kept in a database file that a second shell opens again; then a
# program built with pkg-config that registers the extension itself.
# Usage: shell_test.sh BUILD_DIR LIBDIR KDX WORK_DIR
set -eu
build=$1 libdir=$2 kdx=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
extension="$work/prefix/$libdir/libkdxsqlite"

cat >"$work/addr.csv" <<'CSV'
key,f1,f2,f3,f4,f5,f6,f7,f8,f9
a1,"Lovelace, Ada",1 Mill Road,,,Boston,MA,02110,555 0101,
a2,"Hopper, Grace",2 Mill Road,,,Boston,MA,02111,,
a3,"Turing, Alan",3 Mill Road,,,Salem,OR,97301,555 0303,note
CSV
cat >"$work/states.csv" <<'CSV'
code,name
MA,Massachusetts
OR,Oregon
CSV
"$kdx" load "$work/addr" "$work/addr.csv" --create --key-length 10 \
  --descriptor 'X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$' >/dev/null

check() {
  if [ "$2" != "$3" ]; then
    printf '%s: expected\n%s\ngot\n%s\n' "$1" "$3" "$2" >&2
    exit 1
  fi
}

out=$(sqlite3 -batch "$work/book.db" <<SQL
.load $extension
CREATE VIRTUAL TABLE addr USING kestrel('$work/addr', mode=shared,
  names='name,street,line2,company,city,state,zip,phone,notes');
EXPLAIN QUERY PLAN SELECT * FROM addr WHERE key = 'A1';
EXPLAIN QUERY PLAN SELECT * FROM addr WHERE city = 'boston';
SELECT state, count(*) FROM addr GROUP BY state;
SELECT key FROM addr WHERE city = 'boston' AND phone = '';
.import --csv $work/states.csv states
SELECT s.name, count(*) FROM addr a JOIN states s ON a.state = s.code GROUP BY s.name;
INSERT INTO addr(key, name, city, state) VALUES('a4', 'Hamilton, Margaret', 'Boston', 'MA');
SQL
)
check "first shell" "$out" "QUERY PLAN
\`--SCAN addr VIRTUAL TABLE INDEX 1536:key =
QUERY PLAN
\`--SCAN addr VIRTUAL TABLE INDEX 1541:city =
MA|2
OR|1
a2
Massachusetts|2
Oregon|1"

out=$("$kdx" get "$work/addr" A4 | tr -d '\r')
check "kdx get" "$out" "key,f1,f2,f3,f4,f5,f6,f7,f8,f9
a4,\"Hamilton, Margaret\",,,,Boston,MA,,,"

# The database keeps the table: a second shell that loads the extension finds it again.
out=$(sqlite3 -batch "$work/book.db" ".load $extension" "SELECT count(*), kestrel_reads() FROM addr")
check "second shell" "$out" "4|5"

out=$(sqlite3 -batch :memory: ".load $extension" \
  "CREATE VIRTUAL TABLE x USING kestrel('$work/none')" 2>&1 || true)
check "no dataset" "${out#*kestrel: }" \
  "$work/none: cannot open the dataset to read (open mode 2) (KST_DOS_ERROR); no dataset there"
# A program linked with the extension (pkg-config) registers it for its connections.
cat >"$work/linked.c" <<'C'
#include <kdx/kdxsqlite.h>
#include <sqlite3.h>
#include <stdio.h>

static int Print(void* unused, int columns, char** values, char** names) {
  (void)unused, (void)names;
  for (int i = 0; i < columns; ++i) printf("%s%s", i ? "|" : "", values[i]);
  printf("\n");
  return 0;
}

int main(int argc, char** argv) {
  sqlite3* db = NULL;
  char sql[4096];
  if (argc != 2) return 2;
  sqlite3_auto_extension((void (*)(void))sqlite3_kdxsqlite_init);
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  snprintf(sql, sizeof sql,
           "CREATE VIRTUAL TABLE a USING kestrel('%s'); SELECT key, f5 FROM a WHERE key = 'A3'",
           argv[1]);
  const int status = sqlite3_exec(db, sql, Print, NULL, NULL);
  sqlite3_close(db);
  return status == SQLITE_OK ? 0 : 1;
}
C
PKG_CONFIG_PATH="$work/prefix/$libdir/pkgconfig" cc -Wall -Werror "$work/linked.c" \
  -o "$work/linked" $(PKG_CONFIG_PATH="$work/prefix/$libdir/pkgconfig" \
  pkg-config --cflags --libs kdxsqlite sqlite3) -Wl,-rpath,"$work/prefix/$libdir"
out=$("$work/linked" "$work/addr")
check "linked program" "$out" "a3|Salem"
echo "shell test: passed"
