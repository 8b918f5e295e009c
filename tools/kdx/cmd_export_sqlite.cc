// kdx export-sqlite DATASET OUT.db: the records as one SQLite table, a column per field and an
// index per keyed field, for SQL over the data or a move to another store.
//
// Keys compare as the engine compares them (ASCII letters without case, bytes unsigned), which
// is SQLite's NOCASE collation: "ORDER BY key" gives the dataset's own order.
#include <sys/stat.h>

#include <memory>
#include <string>

#include <sqlite3.h>

#include "tools/kdx/commands.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/interrupt.h"
#include "tools/kdx/output_file.h"
#include "tools/kdx/progress.h"
#include "tools/kdx/record_cursor.h"
#include "tools/kdx/tool_error.h"
#include "tools/kdx/wording.h"

namespace kdx::tool {

namespace {

// Builds the SQLite database in the temporary file of an OutputFile: table, rows and then indexes,
// all in one transaction. The order at the end matters: the transaction is committed, the database
// closed, and the OutputFile committed after that. An exception on the way skips that last commit
// and unwinds the Database before the OutputFile it writes into.
struct ExportOptions {
  std::string dataset;
  std::string output;
  std::string table = "records";
  bool force = false;
  bool quiet = false;
  bool shared = false;
};

// A name inside double quotes, its double quotes doubled: any text is a safe identifier.
std::string Quoted(std::string_view name) {
  std::string text = "\"";
  for (const char c : name) {
    if (c == '"') text.push_back('"');
    text.push_back(c);
  }
  return text + "\"";
}

// The choice has to agree with Insert, which binds '%' and '&' as 64-bit integers and the other
// non-string types as doubles.
const char* ColumnType(const Field& field) {
  switch (field.type) {
    case '$':
      return "TEXT";
    case '%':
    case '&':
      return "INTEGER";
    default:
      return "REAL";  // '!', '#', and '@' (a currency: exact to four places up to 10^11)
  }
}

// Owns the connection and one prepared insert, and turns SQLite errors into ToolErrors. The
// messages name the path the user gave, not the temporary file that is really open. The table must
// exist before PrepareInsert, and PrepareInsert must come before Insert.
class Database {
 public:
  Database(const std::string& path, const std::string& shown) : shown_(shown) {
    // SQLITE_OPEN_CREATE is left out, so the file must already exist; SQLite accepts an empty file
    // as a new database.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      Fail("cannot open");
    }
  }
  ~Database() {
    // The statement goes first because sqlite3_close refuses a connection with unfinalized
    // statements. Both calls ignore null, so nothing happens here after a successful Close.
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void Execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      Fail("cannot write");
    }
  }

  void PrepareInsert(const std::string& sql) {
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
      Fail("cannot write");
    }
  }

  void Insert(const FieldList& fields, const Row& row) {
    // A statement that has been stepped must be reset before new values can be bound; on the first
    // row this changes nothing.
    sqlite3_reset(insert_);
    Bind(1, row.key);
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string& value = row.values[i];
      // SQLite numbers parameters from 1 and the key takes the first, so fields[0] goes to
      // parameter 2.
      const int column = static_cast<int>(i) + 2;
      // Strings are tested first, so an empty string is stored as empty text, whereas an empty
      // value of another type becomes NULL.
      if (fields[i].is_string()) {
        Bind(column, value);
      } else if (value.empty()) {
        sqlite3_bind_null(insert_, column);  // the record ended before the field
      } else if (fields[i].type == '%' || fields[i].type == '&') {
        sqlite3_bind_int64(insert_, column, std::stoll(value));
      } else {
        sqlite3_bind_double(insert_, column, std::stod(value));
      }
    }
    // The key column is unique under NOCASE, so a key that differs from an earlier one only in
    // ASCII letter case fails here too.
    if (sqlite3_step(insert_) != SQLITE_DONE) Fail("cannot write");
  }

  // Unlike the destructor, this reports a failed close. Clearing insert_ prevents a second
  // finalize, and db_ is cleared only after success so that Fail can still read the error from it.
  void Close() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (sqlite3_close(db_) != SQLITE_OK) Fail("cannot write");
    db_ = nullptr;
  }

 private:
  void Bind(int column, const std::string& text) {
    // The length is passed, so the text is not cut at a zero byte. SQLITE_TRANSIENT makes SQLite
    // take its own copy, because the row is gone before the binding is replaced.
    sqlite3_bind_text(insert_, column, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }

  [[noreturn]] void Fail(const char* what) {
    // The handle stays null when SQLite could not allocate it, and then there is no connection to
    // ask for a message.
    throw ToolError(kExitFile, shown_ + ": " + what + ": " +
                                   (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
  }

  std::string shown_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

// For table records with a keyed '$' field 1 and an unkeyed '%' field 2 this gives CREATE TABLE
// "records" ("key" TEXT PRIMARY KEY COLLATE NOCASE, "f1" TEXT COLLATE NOCASE, "f2" INTEGER). The
// indexes made later take their collation from these columns.
std::string Schema(const std::string& table, const FieldList& fields) {
  std::string sql = "CREATE TABLE " + Quoted(table) + " (\"key\" TEXT PRIMARY KEY COLLATE NOCASE";
  for (const Field& field : fields.fields()) {
    sql += ", " + Quoted("f" + std::to_string(field.number)) + " " + ColumnType(field);
    if (field.keyed) sql += " COLLATE NOCASE";
  }
  return sql + ")";
}

// The number of marks must equal the columns in Schema: two fields give VALUES (?, ?, ?).
std::string InsertStatement(const std::string& table, const FieldList& fields) {
  std::string sql = "INSERT INTO " + Quoted(table) + " VALUES (?";
  for (size_t i = 0; i < fields.size(); ++i) sql += ", ?";
  return sql + ")";
}

void RunExport(const ExportOptions& options) {
  CatchInterrupts();
  struct stat info;
  if (!options.force && ::stat(options.output.c_str(), &info) == 0) {
    throw ToolError(kExitFile, options.output + ": exists already (--force replaces it)");
  }
  Dataset dataset(options.dataset, Access::kRead, options.shared);
  RecordCursor cursor(dataset, 0);
  OutputFile output(options.output);
  if (output.temporary_path().empty()) {
    throw ToolError(kExitUsage, "export-sqlite writes a file, not standard output");
  }
  Database db(output.temporary_path(), options.output);
  // Without an open transaction each insert would be committed on its own, which is far slower.
  db.Execute("BEGIN");
  db.Execute(Schema(options.table, dataset.fields()));
  db.PrepareInsert(InsertStatement(options.table, dataset.fields()));
  Progress progress("records", static_cast<uint64_t>(dataset.info().records), options.quiet);
  std::string primary;
  std::string record;
  uint64_t done = 0;
  while (cursor.Next(&primary, &record)) {
    if (InterruptRequested()) {
      throw ToolError(kExitInterrupted, "export interrupted; " + options.output + " not written");
    }
    db.Insert(dataset.fields(), DecodeRow(dataset, primary, record));
    progress.Update(++done);
  }
  for (const Field& field : dataset.fields().fields()) {
    if (!field.keyed) continue;
    const std::string column = "f" + std::to_string(field.number);
    // Indexes are made after the rows, in one pass each, instead of being updated at every insert.
    // With "key" as second column, rows with equal values come in primary key order.
    db.Execute("CREATE INDEX " + Quoted(options.table + "_" + column) + " ON " +
               Quoted(options.table) + " (" + Quoted(column) + ", \"key\")");
  }
  db.Execute("COMMIT");
  db.Close();
  output.Commit();
  dataset.Close();
  // The bar is finished before the summary is printed, so the two do not share a line.
  progress.Finish();
  std::printf("%s exported to %s, table %s\n", Counted(done, "record").c_str(),
              options.output.c_str(), Quoted(options.table).c_str());
}

}  // namespace

void AddExportSqliteCommand(CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command =
      app.add_subcommand("export-sqlite",
                         "The records as one SQLite table: the key, then columns f1 ... fN, and "
                         "an index per keyed field");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  command->add_option("OUT", options->output, "The SQLite file to write")->required();
  command->add_option("-t,--table", options->table, "Table name (default: records)");
  command->add_flag("--force", options->force, "Replace OUT when it exists");
  AddQuietOption(*command, &options->quiet);
  AddSharedOption(*command, &options->shared);
  command->callback([options] { RunExport(*options); });
}

}  // namespace kdx::tool
