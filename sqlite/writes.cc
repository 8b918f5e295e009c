/*
 * Carries one xUpdate call through to the engine. The argument count and the old key tell DELETE,
 * INSERT and UPDATE apart; a row to be stored then has its key checked and its fields encoded into
 * a record, and the table's main handle does the storing or deleting. Failures leave a message in
 * the table and come back as a SQLite result code.
 */
#include "sqlite/writes.h"

#include <string>
#include <string_view>

#include "sqlite/key_text.h"

namespace kdx::sql {

namespace {

constexpr int16_t kPut = 0;
constexpr int16_t kAdd = 1;
constexpr int16_t kModify = 2;

std::string_view TextOf(sqlite3_value* value) {
  // The text is fetched before the byte count because fetching may convert the value to UTF-8,
  // which changes the count. The view points into the value, so callers copy it at once.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return {bytes == nullptr ? "" : bytes, static_cast<size_t>(sqlite3_value_bytes(value))};
}

int Refuse(Table* table, const std::string& what, int code = SQLITE_ERROR) {
  table->Fail(what);
  return code;
}

int EngineFailure(Table* table, const std::string& what, int16_t status) {
  table->Fail(what, status);
  // A busy engine and a key already taken get codes of their own, so the program can tell them
  // from other failures.
  if (status == KST_BUSY) return SQLITE_BUSY;
  if (status == KST_UPDATE_VIOLATION) return SQLITE_CONSTRAINT;
  return SQLITE_ERROR;
}

// The key of a row being stored, checked as the engine will check it.
bool CheckKey(Table* table, sqlite3_value* value, std::string* key) {
  if (sqlite3_value_type(value) == SQLITE_NULL) {
    table->Fail("the key cannot be NULL");
    return false;
  }
  *key = TextOf(value);
  // The normalized form serves the emptiness and length checks only; the key is stored as it was
  // spelled.
  const std::string normal = NormalizeKey(*key);
  if (normal.empty()) {
    table->Fail("the key cannot be empty");
    return false;
  }
  if (normal.size() > static_cast<size_t>(table->key_length)) {
    table->Fail("key \"" + *key + "\" is " + std::to_string(normal.size()) +
                " bytes, longer than the key length of " + std::to_string(table->key_length));
    return false;
  }
  if (key->find('\x01') != std::string::npos) {
    table->Fail("a key cannot hold the byte 0x01");
    return false;
  }
  return true;
}

// The record of the fields' values; `values` starts with the first field's.
bool EncodeRow(Table* table, sqlite3_value** values, std::string* record) {
  std::string problem;
  for (size_t i = 0; i < table->fields.size(); ++i) {
    // column_names starts with the key, so field i has its name at i + 1.
    if (!AppendField(table->fields[i], table->column_names[i + 1], values[i], record, &problem)) {
      table->Fail(problem);
      return false;
    }
  }
  if (record->size() > kLongestRecord) {
    table->Fail("the record would be longer than 65500 bytes");
    return false;
  }
  return true;
}

int16_t Put(Table* table, const std::string& key, const std::string& record, int16_t mode) {
  HostText key_text;
  HostText bytes;
  if (!key_text.Set(key) || !bytes.Set(record)) return KST_OUT_OF_MEMORY;
  const int16_t raw_mode = static_cast<int16_t>(mode | kRawRecord);
  return KdxPut(table->main()->id(), key_text.variable(), bytes.variable(), &raw_mode);
}

int16_t Delete(Table* table, std::string_view key) {
  HostText key_text;
  if (!key_text.Set(key)) return KST_OUT_OF_MEMORY;
  return KdxDelete(table->main()->id(), key_text.variable());
}

}  // namespace

int WriteRow(Table* table, int argc, sqlite3_value** argv) {
  if (!table->args.shared_update) {
    return Refuse(table, "the table was opened to read: writes need mode=shared", SQLITE_READONLY);
  }
  const bool insert = sqlite3_value_type(argv[0]) == SQLITE_NULL;
  if (argc == 1) {
    const std::string old_key(TextOf(argv[0]));
    const int16_t status = Delete(table, old_key);
    if (status == KST_OK || status == KST_NOT_FOUND) return SQLITE_OK;
    return EngineFailure(table, "cannot delete \"" + old_key + "\"", status);
  }
  sqlite3_value* raw = argv[2 + table->raw_column()];
  // An INSERT that leaves out the hidden column passes NULL for it. An UPDATE passes every column,
  // so there the no-change mark is tested, which SQLite sets only if xColumn returned no result
  // for the unassigned column. With two fields, raw is column 3 and sits in argv[5].
  if (insert ? sqlite3_value_type(raw) != SQLITE_NULL : !sqlite3_value_nochange(raw)) {
    return Refuse(table, "the raw column cannot be written; give the fields' values");
  }
  std::string key;
  std::string record;
  if (!CheckKey(table, argv[2], &key) || !EncodeRow(table, argv + 3, &record)) {
    return SQLITE_ERROR;
  }
  if (insert) {
    const int conflict = sqlite3_vtab_on_conflict(table->db);
    // Outside REPLACE the engine's add finds a duplicate itself, so no lookup is needed
    // beforehand.
    const int16_t status = Put(table, key, record, conflict == SQLITE_REPLACE ? kPut : kAdd);
    if (status == KST_UPDATE_VIOLATION && conflict == SQLITE_IGNORE) return SQLITE_OK;
    if (status == KST_UPDATE_VIOLATION) {
      return EngineFailure(table, "key \"" + key + "\" is stored already", status);
    }
    if (status != KST_OK) return EngineFailure(table, "cannot add \"" + key + "\"", status);
    return SQLITE_OK;
  }
  const std::string old_key(TextOf(argv[0]));
  // A new spelling of the same key must be replaced in place: the add below would find the key
  // taken by the row's own record.
  if (CompareKeys(NormalizeKey(old_key), NormalizeKey(key)) == 0) {
    const int16_t status = Put(table, key, record, kModify);
    if (status != KST_OK) return EngineFailure(table, "cannot replace \"" + key + "\"", status);
    return SQLITE_OK;
  }
  // Adding first keeps the record whole when the new key is taken.
  int16_t status = Put(table, key, record, kAdd);
  if (status == KST_UPDATE_VIOLATION) {
    return EngineFailure(
        table, "cannot change key \"" + old_key + "\" to \"" + key + "\", which is stored already",
        status);
  }
  if (status != KST_OK) return EngineFailure(table, "cannot add \"" + key + "\"", status);
  // Both records exist until this delete succeeds. If it fails, the new one stays, and the message
  // names both keys.
  status = Delete(table, old_key);
  if (status != KST_OK && status != KST_NOT_FOUND) {
    return EngineFailure(table, "stored \"" + key + "\" but cannot delete \"" + old_key + "\"",
                         status);
  }
  return SQLITE_OK;
}

}  // namespace kdx::sql
