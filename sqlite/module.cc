// The SQLite module `kestrel` and the extension's entry point, which SQLite derives from the
// file name libkdxsqlite.so. The entry point registers, for each connection that loads it, the
// module and kestrel_reads(): the number of KdxGet calls the connection's kestrel tables made.
#include "kdx/kdxsqlite.h"

#include <memory>
#include <new>
#include <string>

#include "sqlite/cursor.h"
#include "sqlite/fields.h"
#include "sqlite/handle.h"
#include "sqlite/plan.h"
#include "sqlite/sqlite_api.h"
#include "sqlite/table.h"
#include "sqlite/table_args.h"
#include "sqlite/writes.h"

SQLITE_EXTENSION_INIT1

namespace kdx::sql {

namespace {

// SQLite's own limit on a table's columns, less the key and the raw record.
constexpr size_t kMostFields = 1998;

Table* TableOf(sqlite3_vtab* vtab) {
  return reinterpret_cast<Table*>(vtab);
}

std::string Quoted(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  return quoted + "\"";
}

// The column names: key, f1 ... fN or the names given, raw. False with `problem` set when the
// names do not fit the fields.
bool NameColumns(Table* table, std::string* problem) {
  const auto& names = table->args.names;
  if (!names.empty() && names.size() != table->fields.size()) {
    *problem = "names= gives " + std::to_string(names.size()) + " names for " +
               std::to_string(table->fields.size()) + " fields";
    return false;
  }
  table->column_names = {"key"};
  for (size_t i = 0; i < table->fields.size(); ++i) {
    table->column_names.push_back(names.empty() ? "f" + std::to_string(i + 1) : names[i]);
  }
  table->column_names.emplace_back("raw");
  for (size_t i = 0; i < table->column_names.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (sqlite3_stricmp(table->column_names[i].c_str(), table->column_names[j].c_str()) == 0) {
        *problem = "two columns are named \"" + table->column_names[i] + "\"";
        return false;
      }
    }
  }
  return true;
}

// The keys and the keyed fields compare as the engine orders them: letter case ignored.
std::string Schema(const Table& table) {
  std::string schema = "CREATE TABLE x(key TEXT COLLATE NOCASE PRIMARY KEY";
  for (size_t i = 0; i < table.fields.size(); ++i) {
    const Field& field = table.fields[i];
    schema += ", " + Quoted(table.column_names[i + 1]) + " " + field.sql_type();
    if (field.keyed) schema += " COLLATE NOCASE";
  }
  return schema + ", raw BLOB HIDDEN) WITHOUT ROWID";
}

// Opens the dataset and reads its key length, record count and descriptor.
bool OpenTable(Table* table, std::string* problem) {
  const int16_t status = Handle::Open(table->args.path, table->args.shared_update,
                                      &table->handles.emplace_back().handle);
  if (status != KST_OK) {
    *problem = std::string("cannot open the dataset to ") +
               (table->args.shared_update ? "update (open mode 3)" : "read (open mode 2)") + " (" +
               StatusText(status) + ")";
    if (status == KST_ACCESS_DENIED) *problem += "; another program may hold it exclusively";
    if (status == KST_DOS_ERROR) *problem += "; no dataset there";
    table->handles.clear();
    return false;
  }
  KdxInfoRecord32 info = {};
  const int16_t info_status = KdxInfo(table->main()->id(), &info);
  HostText descriptor;
  *descriptor.variable() = info.descriptor;
  if (info_status != KST_OK) {
    *problem = "cannot read the dataset's header (" + StatusText(info_status) + ")";
    return false;
  }
  table->key_length = info.keyLength;
  table->records = info.records;
  auto fields = ParseFields(descriptor.view());
  if (!fields) {
    *problem = "the dataset's descriptor \"" + std::string(descriptor.view()) +
               "\" is not in the descriptor language";
    return false;
  }
  if (fields->size() > kMostFields) {
    *problem = "the dataset has " + std::to_string(fields->size()) +
               " fields, more than a SQLite table holds";
    return false;
  }
  table->fields = std::move(*fields);
  return true;
}

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** vtab,
            char** error) {
  auto table = std::make_unique<Table>();
  table->state = static_cast<ModuleState*>(aux);
  table->db = db;
  std::string problem;
  // argv: the module's name, the database's, the table's, then the arguments.
  const bool ready = ParseTableArgs(argc - 3, argv + 3, &table->args, &problem) &&
                     OpenTable(table.get(), &problem) && NameColumns(table.get(), &problem);
  if (!ready) {
    const std::string where = table->args.path.empty() ? "" : table->args.path + ": ";
    *error = sqlite3_mprintf("kestrel: %s%s", where.c_str(), problem.c_str());
    return SQLITE_ERROR;
  }
  const int status = sqlite3_declare_vtab(db, Schema(*table).c_str());
  if (status != SQLITE_OK) {
    *error = sqlite3_mprintf("kestrel: %s: cannot declare the columns: %s",
                             table->args.path.c_str(), sqlite3_errmsg(db));
    return status;
  }
  *vtab = &table.release()->base;
  return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* vtab) {
  Table* table = TableOf(vtab);
  sqlite3_free(table->base.zErrMsg);
  delete table;
  return SQLITE_OK;
}

int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  return ChoosePlan(*TableOf(vtab), info);
}

int Open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** cursor) {
  Table* table = TableOf(vtab);
  Handle* handle = table->Lend();
  if (handle == nullptr) return SQLITE_ERROR;
  auto* opened = new (std::nothrow) Cursor(table, handle);
  if (opened == nullptr) {
    table->Return(handle);
    return SQLITE_NOMEM;
  }
  *cursor = &opened->base;
  return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor) {
  delete Cursor::From(cursor);
  return SQLITE_OK;
}

int Filter(sqlite3_vtab_cursor* cursor, int plan, const char*, int, sqlite3_value** values) {
  return Cursor::From(cursor)->Filter(Plan::Decode(plan), values);
}

int Next(sqlite3_vtab_cursor* cursor) {
  return Cursor::From(cursor)->Next();
}

int Eof(sqlite3_vtab_cursor* cursor) {
  return Cursor::From(cursor)->eof();
}

int Column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
  return Cursor::From(cursor)->Column(context, column);
}

// A WITHOUT ROWID table is never asked for a rowid.
int Rowid(sqlite3_vtab_cursor*, sqlite3_int64* rowid) {
  *rowid = 0;
  return SQLITE_OK;
}

int Update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64*) {
  return WriteRow(TableOf(vtab), argc, argv);
}

void Reads(sqlite3_context* context, int, sqlite3_value**) {
  sqlite3_result_int64(context, static_cast<ModuleState*>(sqlite3_user_data(context))->reads);
}

void FreeState(void* state) {
  delete static_cast<ModuleState*>(state);
}

sqlite3_module MakeModule() {
  sqlite3_module module = {};
  module.iVersion = 2;
  module.xCreate = Connect;  // the table's files are the dataset's: nothing to make
  module.xConnect = Connect;
  module.xBestIndex = BestIndex;
  module.xDisconnect = Disconnect;
  module.xDestroy = Disconnect;  // and nothing to remove
  module.xOpen = Open;
  module.xClose = Close;
  module.xFilter = Filter;
  module.xNext = Next;
  module.xEof = Eof;
  module.xColumn = Column;
  module.xRowid = Rowid;
  module.xUpdate = Update;
  return module;
}

const sqlite3_module kModule = MakeModule();

}  // namespace

}  // namespace kdx::sql

extern "C" int sqlite3_kdxsqlite_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  auto* state = new (std::nothrow) kdx::sql::ModuleState;
  if (state == nullptr) return SQLITE_NOMEM;
  // The function is registered first: once the module holds the state, it frees it.
  int status = sqlite3_create_function_v2(db, "kestrel_reads", 0, SQLITE_UTF8, state,
                                          kdx::sql::Reads, nullptr, nullptr, nullptr);
  if (status == SQLITE_OK) {
    status =
        sqlite3_create_module_v2(db, "kestrel", &kdx::sql::kModule, state, kdx::sql::FreeState);
  } else {
    delete state;
  }
  if (status != SQLITE_OK) *error = sqlite3_mprintf("kestrel: cannot register the module");
  return status;
}
