// LMDB: the primary and one sorted-duplicates database per secondary key in one environment,
// MDB_NOSYNC. LMDB keeps no secondaries itself, so the adapter moves their entries; write
// transactions commit every kPeerBatch changes, reads share one transaction per workload.
#include <lmdb.h>

#include <array>
#include <optional>
#include <string>

#include "bench/adapters.h"

namespace kdx::bench {

namespace {

// Address space only: the file grows with what is written.
constexpr size_t kMapSize = size_t{64} << 30;

void Check(int rc, const std::string& call) {
  if (rc != MDB_SUCCESS) throw EngineError(call + ": " + mdb_strerror(rc));
}
// Separates an absent key, which is an ordinary answer, from a failure, which throws.
bool Found(int rc, const char* call) {
  if (rc == MDB_NOTFOUND) return false;
  Check(rc, call);
  return true;
}
// Nothing is copied, so the bytes must outlive the LMDB call. The cast only satisfies the type of
// mv_data: LMDB does not write through the keys and values handed to it here.
MDB_val View(std::string_view bytes) {
  return {bytes.size(), const_cast<char*>(bytes.data())};
}
// The view points into LMDB's map and holds only until the next write in the transaction or its
// end.
std::string_view View(const MDB_val& value) {
  return {static_cast<const char*>(value.mv_data), value.mv_size};
}

Fields Parse(const MDB_val& data) {
  Fields fields;
  if (!ParseRaw(View(data), &fields))
    throw EngineError("LMDB returned a record that does not parse");
  return fields;
}

// Closes its cursor on every way out of a scan, exceptions included. LMDB does not close the
// cursors of a read-only transaction by itself, and these are locals that go before the
// transaction ends.
class Cursor {
 public:
  Cursor(MDB_txn* txn, MDB_dbi dbi) {
    Check(mdb_cursor_open(txn, dbi, &cursor_), "mdb_cursor_open");
  }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor() { mdb_cursor_close(cursor_); }
  bool Get(MDB_val* key, MDB_val* data, MDB_cursor_op op) {
    return Found(mdb_cursor_get(cursor_, key, data, op), "mdb_cursor_get");
  }

 private:
  MDB_cursor* cursor_ = nullptr;
};

class LmdbEngine : public Engine {
 public:
  explicit LmdbEngine(const std::filesystem::path& dir) : dir_(dir.string()) {}
  ~LmdbEngine() override {
    // A transaction still open here was not finished, so its changes are dropped. It has to end
    // before the environment closes.
    if (txn_ != nullptr) mdb_txn_abort(txn_);
    if (env_ != nullptr) mdb_env_close(env_);
  }

  void Create() override {
    Check(mdb_env_create(&env_), "mdb_env_create");
    // The number of named databases must be set before the environment opens: the primary plus one
    // per keyed field.
    Check(mdb_env_set_maxdbs(env_, 1 + kKeyedFields.size()), "mdb_env_set_maxdbs");
    Check(mdb_env_set_mapsize(env_, kMapSize), "mdb_env_set_mapsize");
    Check(mdb_env_open(env_, dir_.c_str(), MDB_NOSYNC, 0644), "mdb_env_open");
    MDB_txn* txn = Txn(true);
    Check(mdb_dbi_open(txn, "primary", MDB_CREATE, &primary_), "mdb_dbi_open primary");
    for (size_t i = 0; i < secondaries_.size(); ++i) {
      // MDB_DUPSORT lets many records share one value: the value is the key, and the primary keys
      // are its sorted duplicates.
      Check(mdb_dbi_open(txn, kKeyedFields[i].name, MDB_CREATE | MDB_DUPSORT, &secondaries_[i]),
            "mdb_dbi_open");
    }
    // Database handles opened in a transaction become available to later ones only once it
    // commits.
    Finish();
  }
  void Close() override {
    Finish();
    mdb_env_close(env_);
    // Keeps the destructor from closing the environment a second time.
    env_ = nullptr;
  }
  void Finish() override {
    // With nothing open this does nothing, so Txn and Close can call it without checking. A read
    // transaction ends here too.
    if (txn_ == nullptr) return;
    Check(mdb_txn_commit(txn_), "mdb_txn_commit");
    txn_ = nullptr;
    changes_ = 0;
  }

  void Add(const Record& record) override {
    MDB_txn* txn = Txn(true);
    EncodeRaw(record, &raw_);
    MDB_val key = View(record.key), data = View(raw_);
    // MDB_NOOVERWRITE turns a key that is already stored into an error, which throws before any
    // secondary entry is written.
    Check(mdb_put(txn, primary_, &key, &data, MDB_NOOVERWRITE), "mdb_put " + record.key);
    for (size_t i = 0; i < secondaries_.size(); ++i)
      Link(txn, i, record.fields[kKeyedFields[i].field], key);
  }
  void Replace(const Record& record) override {
    MDB_txn* txn = Txn(true);
    // Read before the put below, which overwrites the only copy of the values the secondary
    // entries are filed under.
    const auto old = OldValues(txn, record.key);
    if (!old) throw EngineError("LMDB replace found no record " + record.key);
    EncodeRaw(record, &raw_);
    MDB_val key = View(record.key), data = View(raw_);
    Check(mdb_put(txn, primary_, &key, &data, 0), "mdb_put " + record.key);
    for (size_t i = 0; i < secondaries_.size(); ++i) {
      const std::string& value = record.fields[kKeyedFields[i].field];
      // An unchanged value keeps its entry. When only the city differs, one secondary database is
      // touched and the others cost a comparison.
      if ((*old)[i] == value) continue;
      Unlink(txn, i, (*old)[i], key);
      Link(txn, i, value, key);
    }
  }
  bool Remove(std::string_view key_text) override {
    MDB_txn* txn = Txn(true);
    const auto old = OldValues(txn, key_text);
    // Nothing has been changed at this point, though the call has already counted towards the
    // batch.
    if (!old) return false;
    MDB_val key = View(key_text);
    // The old values are what locate the secondary entries, since each is a pair of value and
    // primary key.
    for (size_t i = 0; i < secondaries_.size(); ++i) Unlink(txn, i, (*old)[i], key);
    Check(mdb_del(txn, primary_, &key, nullptr), "mdb_del");
    return true;
  }

  bool Get(std::string_view key_text, Tally& out) override {
    MDB_val key = View(key_text), data;
    if (!Found(mdb_get(Txn(false), primary_, &key, &data), "mdb_get")) return false;
    out.Add(key_text, Parse(data));
    return true;
  }
  void ScanByKey(Tally& out) override {
    // On a fresh cursor the first MDB_NEXT goes to the first entry, so the loop needs no separate
    // positioning and an empty database ends it at once.
    Cursor cursor(Txn(false), primary_);
    MDB_val key, data;
    while (cursor.Get(&key, &data, MDB_NEXT)) out.Add(View(key), Parse(data));
  }
  void ScanByCity(Tally& out) override {
    MDB_txn* txn = Txn(false);
    // Cities come in byte order and the duplicates under one city in primary key order, which
    // together give city, then key.
    Cursor cursor(txn, secondaries_[KeyedIndex(kCity)]);
    MDB_val city, key;
    while (cursor.Get(&city, &key, MDB_NEXT)) AddPrimary(txn, key, out);
  }
  bool SeekZip(std::string_view zip, Tally& out) override {
    MDB_txn* txn = Txn(false);
    Cursor cursor(txn, secondaries_[KeyedIndex(kZip)]);
    MDB_val z = View(zip), key;
    // MDB_SET_KEY needs an exact match and stops at its first duplicate, which is the lowest
    // primary key with this zip.
    if (!cursor.Get(&z, &key, MDB_SET_KEY)) return false;
    AddPrimary(txn, key, out);
    return true;
  }

 private:
  // The open transaction, begun when there is none: read-only for reads, so that they take the
  // reader path; a change counts towards the batch.
  MDB_txn* Txn(bool write) {
    // The change that would be number 10001 commits the 10000 before it and becomes the first of a
    // new transaction. A write that finds a read transaction ends that one first, because it
    // cannot be upgraded. A read joins whatever is open, so after uncommitted writes it sees them.
    if (write && (++changes_ > kPeerBatch || !writing_)) Finish();
    if (txn_ == nullptr) {
      Check(mdb_txn_begin(env_, nullptr, write ? 0 : MDB_RDONLY, &txn_), "mdb_txn_begin");
      writing_ = write;
      // Set rather than added to, because the change that began this transaction belongs to it.
      changes_ = write ? 1 : 0;
    }
    return txn_;
  }
  // Copied out: the record's page may be rewritten by the puts that follow.
  std::optional<std::array<std::string, kKeyedFields.size()>> OldValues(MDB_txn* txn,
                                                                        std::string_view key_text) {
    MDB_val key = View(key_text), data;
    // An absent record gives nullopt, which Replace treats as an error and Remove as a plain
    // false.
    if (!Found(mdb_get(txn, primary_, &key, &data), "mdb_get")) return std::nullopt;
    const Fields fields = Parse(data);
    std::array<std::string, kKeyedFields.size()> values;
    for (size_t i = 0; i < values.size(); ++i) values[i] = fields[kKeyedFields[i].field];
    return values;
  }
  void Link(MDB_txn* txn, size_t secondary, std::string_view value, MDB_val& key) {
    // LMDB does not accept empty keys, so an empty value has no entry. Unlink skips the same case,
    // and the two must agree.
    if (value.empty()) return;
    MDB_val v = View(value);
    Check(mdb_put(txn, secondaries_[secondary], &v, &key, 0), "mdb_put secondary");
  }
  void Unlink(MDB_txn* txn, size_t secondary, std::string_view value, MDB_val& key) {
    if (value.empty()) return;
    MDB_val v = View(value);
    // Passing the key as data deletes just this pair; without it, every record sharing the value
    // would lose its entry. A missing pair throws, since Check does not accept MDB_NOTFOUND.
    Check(mdb_del(txn, secondaries_[secondary], &v, &key), "mdb_del secondary");
  }
  void AddPrimary(MDB_txn* txn, MDB_val key, Tally& out) {
    MDB_val data;
    // Secondary entries are written and removed together with their record, so a miss here means
    // the databases disagree.
    if (!Found(mdb_get(txn, primary_, &key, &data), "mdb_get"))
      throw EngineError("LMDB secondary without record");
    out.Add(View(key), Parse(data));
  }

  std::string dir_;
  MDB_env* env_ = nullptr;
  MDB_txn* txn_ = nullptr;
  // Changes in the open write transaction; zero during reads.
  int changes_ = 0;
  // The kind of the open transaction; it means something only while txn_ is set.
  bool writing_ = false;
  MDB_dbi primary_ = 0;
  std::array<MDB_dbi, kKeyedFields.size()> secondaries_{};
  // The encoding buffer, reused from put to put.
  std::string raw_;
};

}  // namespace

std::unique_ptr<Engine> MakeLmdbEngine(const std::filesystem::path& dir) {
  return std::make_unique<LmdbEngine>(dir);
}

}  // namespace kdx::bench
