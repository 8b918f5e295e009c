// SQLite 3: one table with the fields, clustered on the primary key (WITHOUT ROWID, as our
// groups are), an index on each keyed field, prepared statements, neither syncs nor a journal.
#include <sqlite3.h>

#include <optional>
#include <string>

#include "bench/adapters.h"

namespace kdx::bench {

namespace {

// The key comes first, then the fields in the order of the Field enum. Add and AddRowTo turn a
// field number into a position by adding an offset, so a change of order here must be made in the
// enum too.
constexpr const char* kColumns =
    "pk, name, last_name, first_name, address, city, state, zip, phone, notes";

// Owns one prepared statement, finalized on destruction and therefore not copyable. It is used by
// binding, then stepping until Step returns false; a caller that stops earlier must call Reset
// itself.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    // The persistent flag tells SQLite that the statement will be kept and reused for long.
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
        SQLITE_OK) {
      throw EngineError("sqlite3_prepare (" + sql + "): " + sqlite3_errmsg(db));
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  Statement& Bind(int at, std::string_view text) {
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the text must stay alive
    // and unchanged until the statement has run. Parameters count from 1.
    sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    return *this;
  }
  // True while there is a row; the statement is reset when the rows are done.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // Reset comes before the error check so that a failed statement can be used again too; the
    // connection still holds the message for the throw.
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE) {
      throw EngineError(std::string("sqlite3_step (") + sqlite3_sql(stmt_) +
                        "): " + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    }
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }
  void Reset() { sqlite3_reset(stmt_); }
  std::string_view Text(int column) const {
    // The text is fetched before its length, so that the length refers to the UTF-8 form. The
    // bytes belong to SQLite and last only until the next step or reset.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return {bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
  }
  void AddRowTo(Tally& out) const {
    Fields fields;
    // Column 0 is the key, so field i is column i + 1.
    for (int i = 0; i < kFieldCount; ++i) fields[i] = Text(i + 1);
    out.Add(Text(0), fields);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteEngine : public Engine {
 public:
  SqliteEngine(const std::filesystem::path& dir, bool autocommit)
      : path_((dir / "addr.sqlite").string()), autocommit_(autocommit) {}
  ~SqliteEngine() override {
    // SQLite refuses to close a connection that still has statements, and the members would be
    // destroyed only after this body. After Close both calls have nothing left to do.
    Statements(nullptr);
    sqlite3_close(db_);
  }

  void Create() override {
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      throw EngineError("sqlite3_open (" + path_ + "): " + sqlite3_errmsg(db_));
    }
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=OFF");
    // A negative cache_size is read as KiB rather than pages, hence the shift from bytes.
    Exec("PRAGMA cache_size=-" + std::to_string(kPeerCacheBytes >> 10));
    Exec(
        "CREATE TABLE addr (pk TEXT PRIMARY KEY, name TEXT, last_name TEXT, first_name TEXT,"
        " address TEXT, city TEXT, state TEXT, zip TEXT, phone TEXT, notes TEXT) WITHOUT ROWID");
    // The indexes exist before the first row, so the cost of maintaining them is part of each
    // insert.
    for (const KeyedField& keyed : kKeyedFields) {
      Exec(std::string("CREATE INDEX addr_") + keyed.name + " ON addr (" + keyed.name + ")");
    }
    // Must follow the schema, as preparing a statement resolves its table and columns.
    Statements(db_);
  }
  void Close() override {
    // The order matters: commit the open batch, finalize the statements, then close.
    Finish();
    Statements(nullptr);
    if (sqlite3_close(db_) != SQLITE_OK)
      throw EngineError(std::string("sqlite3_close: ") + sqlite3_errmsg(db_));
    db_ = nullptr;
  }
  void Finish() override {
    // With autocommit the flag is never set, so there is nothing to commit. Otherwise the next
    // read or write opens a new transaction.
    if (in_transaction_) Exec("COMMIT");
    in_transaction_ = false;
    changes_ = 0;
  }

  void Add(const Record& record) override {
    Write();
    insert_->Bind(1, record.key);
    // Parameter 1 holds the key, so field i goes to parameter i + 2.
    for (int i = 0; i < kFieldCount; ++i) insert_->Bind(i + 2, record.fields[i]);
    insert_->Run();
  }
  // The application knows that only the city changed, so it updates only that column.
  void Replace(const Record& record) override {
    Write();
    update_city_->Bind(1, record.key).Bind(2, record.fields[kCity]).Run();
    // An UPDATE that matches no row is not an error to SQLite, so the count of changed rows is
    // checked.
    RequireChanges(1, record.key);
  }
  bool Remove(std::string_view key) override {
    Write();
    delete_->Bind(1, key).Run();
    // The key is unique, so the count is 1 when the record existed and 0 when it did not.
    return sqlite3_changes(db_) == 1;
  }

  bool Get(std::string_view key, Tally& out) override { return First(*get_, key, out); }
  void ScanByKey(Tally& out) override { ScanAll(*scan_key_, out); }
  void ScanByCity(Tally& out) override { ScanAll(*scan_city_, out); }
  bool SeekZip(std::string_view zip, Tally& out) override { return First(*seek_zip_, zip, out); }

 private:
  bool First(Statement& query, std::string_view argument, Tally& out) {
    Read();
    query.Bind(1, argument);
    if (!query.Step()) return false;
    query.AddRowTo(out);
    // The query stopped on a row and would otherwise stay active. The row has to be tallied first,
    // because reset invalidates its text.
    query.Reset();
    return true;
  }
  void ScanAll(Statement& scan, Tally& out) {
    Read();
    while (scan.Step()) scan.AddRowTo(out);
  }
  // Batched: a transaction stays open across kPeerBatch changes (and across the reads of a
  // workload, which then skip the per-statement lock and change-counter check).
  void Write() {
    Read();
    // The count rises before the change itself runs, so the commit covers the earlier ones. With a
    // batch of 3, changes 1 and 2 are committed ahead of change 3, then 3 to 5 ahead of change 6.
    // in_transaction_ stays true because a BEGIN follows at once.
    if (!autocommit_ && ++changes_ >= kPeerBatch) {
      Exec("COMMIT");
      Exec("BEGIN");
      changes_ = 0;
    }
  }
  void Read() {
    if (autocommit_ || in_transaction_) return;
    Exec("BEGIN");
    in_transaction_ = true;
  }
  void RequireChanges(int expected, std::string_view key) {
    if (sqlite3_changes(db_) != expected)
      throw EngineError("UPDATE found no row " + std::string(key));
  }
  // Makes setup fail if SQLite plans a separate sort, which would distort the timing. Indexes of a
  // WITHOUT ROWID table end with the primary key, so the one on city already yields city, then pk.
  void RequireIndexOrder(const std::string& query) {
    Statement plan(db_, "EXPLAIN QUERY PLAN " + query);
    while (plan.Step()) {
      // Column 3 of the plan's rows is the readable detail, where a sort appears as a temporary
      // B-tree.
      if (plan.Text(3).find("TEMP B-TREE") != std::string_view::npos) {
        throw EngineError("SQLite would sort for: " + query);
      }
    }
  }
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      // Copied before the free, since SQLite allocated the message and it may be null.
      const std::string text = message ? message : "?";
      sqlite3_free(message);
      throw EngineError("sqlite3_exec (" + sql + "): " + text);
    }
  }
  // Prepares the statements on db, or finalizes them when db is null.
  void Statements(sqlite3* db) {
    // Emptying an optional finalizes its statement.
    for (auto* s : {&insert_, &update_city_, &delete_, &get_, &scan_key_, &scan_city_, &seek_zip_})
      s->reset();
    if (db == nullptr) return;
    const std::string select = std::string("SELECT ") + kColumns + " FROM addr ";
    insert_.emplace(db, std::string("INSERT INTO addr (") + kColumns +
                            ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
    update_city_.emplace(db, "UPDATE addr SET city = ?2 WHERE pk = ?1");
    delete_.emplace(db, "DELETE FROM addr WHERE pk = ?1");
    get_.emplace(db, select + "WHERE pk = ?1");
    scan_key_.emplace(db, select + "ORDER BY pk");
    scan_city_.emplace(db, select + "ORDER BY city, pk");
    seek_zip_.emplace(db, select + "WHERE zip = ?1 ORDER BY pk LIMIT 1");
    RequireIndexOrder(select + "ORDER BY city, pk");
    RequireIndexOrder(select + "WHERE zip = ?1 ORDER BY pk LIMIT 1");
  }

  std::string path_;
  bool autocommit_;
  sqlite3* db_ = nullptr;
  bool in_transaction_ = false;
  int changes_ = 0;
  // Optional because a Statement cannot exist without a connection, and these must come and go
  // with db_.
  std::optional<Statement> insert_, update_city_, delete_, get_, scan_key_, scan_city_, seek_zip_;
};

}  // namespace

std::unique_ptr<Engine> MakeSqliteEngine(const std::filesystem::path& dir, bool autocommit) {
  return std::make_unique<SqliteEngine>(dir, autocommit);
}

}  // namespace kdx::bench
