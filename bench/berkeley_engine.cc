// Berkeley DB 5.3: a B-tree primary holding the raw record, five associated secondaries that
// keep duplicates sorted (so equal values come in key order), no transactions, one private
// environment whose cache all six databases share.
#include <db_cxx.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "bench/adapters.h"

namespace kdx::bench {

namespace {

// The secondary key of field F: points into the record, as the callback contract allows.
template <Field F>
int ExtractField(Db*, const Dbt*, const Dbt* data, Dbt* result) {
  Fields fields;
  if (!ParseRaw({static_cast<const char*>(data->get_data()), data->get_size()}, &fields))
    return EINVAL;
  // A record with an empty value gets no entry in this secondary, so ScanByCity passes over
  // records without a city.
  if (fields[F].empty()) return DB_DONOTINDEX;
  result->set_data(const_cast<char*>(fields[F].data()));
  result->set_size(static_cast<u_int32_t>(fields[F].size()));
  return 0;
}
using Extractor = int (*)(Db*, const Dbt*, const Dbt*, Dbt*);
// associate takes a plain function without context, so each field needs a function of its own.
// Entry i serves kKeyedFields[i], the order in which Create opens the secondaries.
template <size_t... I>
constexpr std::array<Extractor, sizeof...(I)> Extractors(std::index_sequence<I...>) {
  return {ExtractField<kKeyedFields[I].field>...};
}
constexpr auto kExtractors = Extractors(std::make_index_sequence<kKeyedFields.size()>());

// Lends the bytes without copying them; they must stay in place until the call that uses the Dbt
// returns.
Dbt View(std::string_view bytes) {
  return Dbt(const_cast<char*>(bytes.data()), static_cast<u_int32_t>(bytes.size()));
}
std::string_view View(const Dbt& dbt) {
  return {static_cast<const char*>(dbt.get_data()), dbt.get_size()};
}

void Check(int rc, const std::string& call) {
  if (rc != 0) throw EngineError(call + ": " + DbEnv::strerror(rc));
}

// Memory the library returns lasts only until the next call on the same handle or cursor, so a
// record is parsed and added before the scan moves on.
void AddTo(const Dbt& key, const Dbt& data, Tally& out) {
  Fields fields;
  if (!ParseRaw(View(data), &fields))
    throw EngineError("Berkeley DB returned a record that does not parse");
  out.Add(View(key), fields);
}

// Closes the cursor on every way out of a scan, also when AddTo throws, and so before CloseAll
// closes its database.
class Cursor {
 public:
  explicit Cursor(Db& db) { Check(db.cursor(nullptr, &cursor_, 0), "Db::cursor"); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor() { cursor_->close(); }
  Dbc* operator->() { return cursor_; }

 private:
  Dbc* cursor_ = nullptr;
};

// Create comes before reads, writes and Finish, since the database handles are null until then and
// again after Close. The destructor may follow Close: CloseAll then finds nothing left to do.
class BerkeleyEngine : public Engine {
 public:
  explicit BerkeleyEngine(const std::filesystem::path& dir) : dir_(dir.string()) {}
  ~BerkeleyEngine() override { CloseAll(); }

  void Create() override {
    env_ = std::make_unique<DbEnv>(DB_CXX_NO_EXCEPTIONS);
    // The cache size has to be set before open, which creates the cache.
    Check(env_->set_cachesize(0, kPeerCacheBytes, 1), "DbEnv::set_cachesize");
    Check(env_->open(dir_.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0), "DbEnv::open");
    primary_ = OpenDb("primary.db", 0);
    for (size_t i = 0; i < kKeyedFields.size(); ++i) {
      secondaries_.push_back(
          OpenDb(std::string(kKeyedFields[i].name) + ".db", DB_DUP | DB_DUPSORT));
      // With flags 0 the records already in the primary are not indexed, so this runs before the
      // first put; from then on the library updates the secondaries with each put and delete.
      Check(primary_->associate(nullptr, secondaries_.back().get(), kExtractors[i], 0),
            "Db::associate");
    }
  }
  void Close() override {
    const int rc = CloseAll();
    Check(rc, "Db::close");
  }
  void Finish() override {
    Check(primary_->sync(0), "Db::sync");
    for (auto& db : secondaries_) Check(db->sync(0), "Db::sync");
  }

  // DB_NOOVERWRITE turns a key that is already there into an error, which Check throws.
  void Add(const Record& record) override { Put(record, DB_NOOVERWRITE); }
  // The put replaces the record; Berkeley DB moves only the secondary entries whose value changed.
  void Replace(const Record& record) override { Put(record, 0); }
  bool Remove(std::string_view key) override {
    Dbt k = View(key);
    return Found(primary_->del(nullptr, &k, 0), "Db::del");
  }

  bool Get(std::string_view key, Tally& out) override {
    Dbt k = View(key), data;
    if (!Found(primary_->get(nullptr, &k, &data, 0), "Db::get")) return false;
    AddTo(k, data, out);
    return true;
  }
  void ScanByKey(Tally& out) override {
    Cursor cursor(*primary_);
    Dbt key, data;
    while (Found(cursor->get(&key, &data, DB_NEXT), "Dbc::get")) AddTo(key, data, out);
  }
  void ScanByCity(Tally& out) override {
    Cursor cursor(*secondaries_[KeyedIndex(kCity)]);
    Dbt city, key, data;
    while (Found(cursor->pget(&city, &key, &data, DB_NEXT), "Dbc::pget")) AddTo(key, data, out);
  }
  bool SeekZip(std::string_view zip, Tally& out) override {
    Cursor cursor(*secondaries_[KeyedIndex(kZip)]);
    // DB_SET wants an exact match and stops at the first of equal zips, which is the record with
    // the lowest key.
    Dbt z = View(zip), key, data;
    if (!Found(cursor->pget(&z, &key, &data, DB_SET), "Dbc::pget")) return false;
    AddTo(key, data, out);
    return true;
  }

 private:
  std::unique_ptr<Db> OpenDb(const std::string& file, u_int32_t flags) {
    auto db = std::make_unique<Db>(env_.get(), DB_CXX_NO_EXCEPTIONS);
    if (flags != 0) Check(db->set_flags(flags), "Db::set_flags");
    Check(db->open(nullptr, file.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644), "Db::open " + file);
    return db;
  }
  void Put(const Record& record, u_int32_t flags) {
    EncodeRaw(record, &raw_);
    // data points into raw_, a buffer kept from put to put, so raw_ must not change until put
    // returns.
    Dbt key = View(record.key), data = View(raw_);
    Check(primary_->put(nullptr, &key, &data, flags), "Db::put " + record.key);
  }
  static bool Found(int rc, const char* call) {
    if (rc == DB_NOTFOUND) return false;
    Check(rc, call);
    return true;
  }
  // Secondaries first: a primary must outlive what is associated with it.
  int CloseAll() {
    // A failed close does not stop the others: from the codes 0, 5 and 7 the result is 5, the
    // first that is not zero.
    int first = 0;
    auto keep = [&first](int rc) { first = first != 0 ? first : rc; };
    for (auto& db : secondaries_) keep(db->close(0));
    secondaries_.clear();
    if (primary_) keep(primary_->close(0));
    primary_.reset();
    // The environment goes last because the databases were opened in it.
    if (env_) keep(env_->close(0));
    env_.reset();
    return first;
  }

  std::string dir_;
  std::unique_ptr<DbEnv> env_;
  std::unique_ptr<Db> primary_;
  std::vector<std::unique_ptr<Db>> secondaries_;
  std::string raw_;
};

}  // namespace

std::unique_ptr<Engine> MakeBerkeleyEngine(const std::filesystem::path& dir) {
  return std::make_unique<BerkeleyEngine>(dir);
}

}  // namespace kdx::bench
