// kdx_sql_bench: SQL over a dataset through the kestrel virtual table (libkdxsqlite), against
// a native SQLite table of the same records in a file on the same folder, and against the
// engine's own KdxGet. Prints one Markdown table.
//
//   kdx_sql_bench [--records N] [--runs R] [--dir DIR]
//
// - full scan: SELECT * reading every column of every row;
// - key lookup: SELECT * ... WHERE key = ? for random keys, one prepared statement;
// - city equality: SELECT * ... WHERE city = ? for every city, k rows each (about N / 2000).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/command_line.h"
#include "bench/generator.h"
#include "bench/host_string.h"
#include "bench/record.h"
#include "kdx/kdxeng32.h"

namespace kdx::bench {
namespace {

constexpr int16_t kKeyLength = 10;
constexpr int kLookups = 20000;

// Failures travel as exceptions up to main, which prints them and exits with 1, so no caller has
// to test a result.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Only KST_OK passes. A caller for whom KST_NOT_FOUND is an ordinary end has to test for it first,
// as the engine walk in Main does.
void CheckStatus(int16_t status, const std::string& what) {
  Check(status == KST_OK, what + " returned " + std::to_string(status));
}

// Owns one prepared statement that is run many times, so the timed stretches pay for reset, bind
// and step but not for parsing the SQL.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) == SQLITE_OK,
          sql + ": " + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(statement_); }
  // A copy would finalize the same statement a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Steps to the end, touching every column's bytes as a program that reads them would; the
  // rows.
  int64_t Drain(const std::string& text = "") {
    // SQLite refuses to bind to a statement that has been stepped and not reset. The reset keeps
    // old bindings, so the parameter is bound anew for each text.
    sqlite3_reset(statement_);
    if (!text.empty()) {
      // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the text must stay
      // unchanged until the last step below. An empty text means that the statement has no
      // parameter to bind.
      sqlite3_bind_text(statement_, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    int64_t rows = 0;
    int status;
    size_t bytes = 0;
    while ((status = sqlite3_step(statement_)) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement_); ++i) {
        // The text is asked for before the byte count: that call converts the value to UTF-8, and
        // the count then refers to the converted form. A NULL column adds 0.
        bytes += sqlite3_column_text(statement_, i) == nullptr ? 0 : 1;
        bytes += static_cast<size_t>(sqlite3_column_bytes(statement_, i));
      }
      ++rows;
    }
    // The loop ends on any status but a row, so this tells the regular end from an error midway,
    // which would otherwise pass as a short result.
    Check(status == SQLITE_DONE,
          std::string("step: ") + sqlite3_errmsg(sqlite3_db_handle(statement_)));
    sink_ += bytes;
    return rows;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  size_t sink_ = 0;
};

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied and SQLite's buffer freed before the check, because the check may throw.
  const std::string message = error == nullptr ? "" : error;
  sqlite3_free(error);
  Check(status == SQLITE_OK, sql.substr(0, 60) + ": " + message);
}

// Builds the dataset that both the virtual table and the direct KdxGet calls read. Its handle is
// closed at the end, before Main opens the dataset again with another mode.
void MakeDataset(const std::string& name, const Generator& generator, uint32_t records) {
  HostString path(name), descriptor(kDescriptor);
  const int16_t group_size = 8192, initial_groups = 1, fifth = 0, cache = 1, exclusive = 1;
  CheckStatus(
      KdxCreate(path.ptr(), &kKeyLength, &group_size, &initial_groups, &fifth, descriptor.ptr()),
      "KdxCreate");
  int32_t handle = 0;
  CheckStatus(KdxOpen(path.ptr(), &cache, &exclusive, &handle), "KdxOpen");
  Record record;
  std::string raw;
  // Add plus the raw bit gives 0x4001: the record goes in as the bytes that EncodeRaw made, not as
  // a host structure.
  const int16_t add_raw = 1 | 0x4000;
  // The fixed seed gives the same shuffled insertion order on every run of the program.
  for (const uint32_t id : Shuffled(records, 7)) {
    generator.Make(id, generator.HomeCity(id), &record);
    EncodeRaw(record, &raw);
    HostString key(record.key), data(raw);
    CheckStatus(KdxPut(&handle, key.ptr(), data.ptr(), &add_raw), "KdxPut");
  }
  CheckStatus(KdxClose(&handle), "KdxClose");
}

void MakeNative(sqlite3* db, const Generator& generator, uint32_t records) {
  // The BEGIN at the end stays open until the COMMIT below, so all inserts share one transaction;
  // otherwise SQLite would commit each row by itself. The city index exists from the start and
  // grows with the rows.
  Exec(db,
       "CREATE TABLE native(key TEXT PRIMARY KEY, name TEXT, last TEXT, first TEXT, "
       "address TEXT, city TEXT, state TEXT, zip TEXT, phone TEXT, notes TEXT);"
       "CREATE INDEX native_city ON native(city); BEGIN");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO native VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert,
                           nullptr) == SQLITE_OK,
        "insert");
  Record record;
  for (uint32_t id = 0; id < records; ++id) {
    generator.Make(id, generator.HomeCity(id), &record);
    // The pointers refer to the record's own strings, which Make overwrites in the next round.
    // That works because all ten parameters are bound again before the next step.
    sqlite3_bind_text(insert, 1, record.key.data(), static_cast<int>(record.key.size()),
                      SQLITE_STATIC);
    for (int f = 0; f < kFieldCount; ++f) {
      // Parameters count from 1 and the key takes the first, so field f goes to f + 2: kNameKey
      // (0) to 2, kNotes (8) to 10.
      sqlite3_bind_text(insert, f + 2, record.fields[f].data(),
                        static_cast<int>(record.fields[f].size()), SQLITE_STATIC);
    }
    Check(sqlite3_step(insert) == SQLITE_DONE, "insert step");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so the caller's runs keep their order. The list must not be empty, which the
// positive --runs ensures. An even count yields the upper of the two middle values: of 4 runs, the
// third smallest.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// KdxGet calls the extension made on the connection.
int64_t Reads(sqlite3* db) {
  // Stays 0 when the function is unknown to the connection: the statement is then null, stepping
  // it yields no row, and finalizing it does nothing.
  int64_t count = 0;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT kestrel_reads()", -1, &statement, nullptr);
  if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return count;
}

struct Row {
  std::string measure;
  double kestrel = 0;  // seconds per unit
  double native = 0;
  double engine = 0;  // KdxGet alone; 0 when not measured
  std::string unit;
  std::string note;
};

std::string Figure(double seconds, const std::string& unit) {
  char text[64];
  if (unit == "scan")
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
  else
    std::snprintf(text, sizeof text, "%.2f µs", seconds * 1e6);
  return text;
}

int Main(int argc, char** argv) {
  uint32_t records = 100000;
  int runs = 3;
  std::filesystem::path dir = "/dev/shm/kdx-sql-bench";
  CLI::App app("SQL through the kestrel virtual table against a native SQLite table.",
               "kdx_sql_bench");
  app.add_option("--records", records, "Address records")
      ->check(CLI::Range(uint32_t{2000}, std::numeric_limits<uint32_t>::max()))
      ->capture_default_str();
  app.add_option("--runs", runs, "Runs of every measure")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--dir", dir, "Folder of the dataset and the native table")->capture_default_str();
  ParseCommandLine(app, argc, argv);
  // Everything below --dir is deleted here and again at the end, so the folder must hold nothing
  // worth keeping.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const Generator generator(20261222);
  const std::string dataset = (dir / "addr").string();
  MakeDataset(dataset, generator, records);

  sqlite3* db = nullptr;
  Check(sqlite3_open((dir / "native.db").c_str(), &db) == SQLITE_OK, "open");
  MakeNative(db, generator, records);
  // SQLite refuses to load extensions until the connection allows it, so this comes before the
  // load.
  Check(sqlite3_enable_load_extension(db, 1) == SQLITE_OK, "enable extensions");
  char* error = nullptr;
  Check(sqlite3_load_extension(db, KDX_SQLITE_MODULE, nullptr, &error) == SQLITE_OK,
        error == nullptr ? "load" : error);
  // The temp schema keeps the virtual table out of native.db. The nine names follow the order of
  // the Field enum, since they label the record's fields by position.
  Exec(db, "CREATE VIRTUAL TABLE temp.addr USING kestrel('" + dataset +
               "', names='name,last,first,address,city,state,zip,phone,notes')");

  std::vector<std::string> keys;
  // One list of keys serves the virtual table, the native table and the engine in every run, so
  // the three do the same lookups.
  for (const uint32_t id : Shuffled(records, 11)) {
    if (keys.size() == kLookups) break;
    keys.push_back(Generator::Key(id));
  }
  std::vector<std::string> cities;
  for (size_t c = 0; c < generator.city_count(); ++c) cities.push_back(generator.city(c));

  HostString path(dataset);
  const int16_t cache = 1, shared_read = 2;
  int32_t handle = 0;
  CheckStatus(KdxOpen(path.ptr(), &cache, &shared_read, &handle), "KdxOpen");

  Statement scan_kestrel(db, "SELECT * FROM addr"), scan_native(db, "SELECT * FROM native");
  Statement get_kestrel(db, "SELECT * FROM addr WHERE key = ?1");
  Statement get_native(db, "SELECT * FROM native WHERE key = ?1");
  Statement city_kestrel(db, "SELECT * FROM addr WHERE city = ?1");
  Statement city_native(db, "SELECT * FROM native WHERE city = ?1");

  // Seconds of each run: a whole scan, or one lookup or one city query.
  enum Measure {
    // kMeasures sizes the array of timings, so a new measure goes before it.
    kScanTable,
    kScanNative,
    kGetTable,
    kGetNative,
    kGetEngine,
    kCityTable,
    kCityNative,
    kWalkEngine,
    kMeasures
  };
  std::vector<double> t[kMeasures];
  int64_t city_rows = 0, city_reads = 0;
  for (int run = 0; run < runs; ++run) {
    t[kWalkEngine].push_back(Seconds([&] {
      const int16_t primary = 0, next_raw = 0x0002 | 0x4000;
      // The key lookups of the previous run move the same handle on the same index, so each walk
      // first returns to the beginning.
      CheckStatus(KdxBOF(&handle, &primary), "KdxBOF");
      HostString in, out, primary_out;
      uint32_t rows = 0;
      for (;;) {
        HostString data;  // a fresh string, so that the read sets exactly the record
        const int16_t status = KdxGet(&handle, &primary, &next_raw, in.ptr(), out.ptr(),
                                      primary_out.ptr(), data.ptr());
        // Running out of records is the normal end of the walk; any other failure throws.
        if (status == KST_NOT_FOUND) break;
        CheckStatus(status, "KdxGet");
        ++rows;
      }
      Check(rows == records, "walk rows");
    }));
    t[kScanTable].push_back(Seconds([&] { Check(scan_kestrel.Drain() == records, "scan rows"); }));
    t[kScanNative].push_back(
        Seconds([&] { Check(scan_native.Drain() == records, "native rows"); }));
    t[kGetTable].push_back(Seconds([&] {
                             for (const auto& key : keys)
                               Check(get_kestrel.Drain(key) == 1, "lookup");
                           }) /
                           kLookups);
    t[kGetNative].push_back(Seconds([&] {
                              for (const auto& key : keys)
                                Check(get_native.Drain(key) == 1, "lookup");
                            }) /
                            kLookups);
    t[kGetEngine].push_back(Seconds([&] {
                              const int16_t primary = 0, seek_raw = 0x4000;
                              for (const auto& key : keys) {
                                // The host strings are made anew for each key inside the timed
                                // stretch, so their cost is part of the engine's figure.
                                HostString in(key), out, primary_out, data;
                                CheckStatus(KdxGet(&handle, &primary, &seek_raw, in.ptr(),
                                                   out.ptr(), primary_out.ptr(), data.ptr()),
                                            "KdxGet");
                              }
                            }) /
                            kLookups);
    // The counter is read before and after the city queries, outside the clock, so the difference
    // leaves out the scans and key lookups.
    const int64_t reads_before = Reads(db);
    // Rows and reads start over in each run, so the averages printed below describe the last run
    // alone.
    city_rows = 0;
    t[kCityTable].push_back(Seconds([&] {
                              for (const auto& city : cities) city_rows += city_kestrel.Drain(city);
                            }) /
                            static_cast<double>(cities.size()));
    city_reads = Reads(db) - reads_before;
    t[kCityNative].push_back(Seconds([&] {
                               for (const auto& city : cities) city_native.Drain(city);
                             }) /
                             static_cast<double>(cities.size()));
  }
  (void)KdxClose(&handle);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);

  // Average rows per city query: 100000 rows over 2000 cities would give 50.0.
  const double k = static_cast<double>(city_rows) / static_cast<double>(cities.size());
  std::printf(
      "| measure (N = %u) | kestrel table | native table | kestrel / native | KdxGet alone |\n",
      records);
  std::printf("|---|---|---|---|---|\n");
  // The ratio divides the two medians, so above 1 the virtual table is the slower one.
  std::printf("| full scan, every column | %s | %s | %.2f | %s |\n",
              Figure(Median(t[kScanTable]), "scan").c_str(),
              Figure(Median(t[kScanNative]), "scan").c_str(),
              Median(t[kScanTable]) / Median(t[kScanNative]),
              Figure(Median(t[kWalkEngine]), "scan").c_str());
  std::printf("| key lookup | %s | %s | %.2f | %s |\n", Figure(Median(t[kGetTable]), "").c_str(),
              Figure(Median(t[kGetNative]), "").c_str(),
              Median(t[kGetTable]) / Median(t[kGetNative]),
              Figure(Median(t[kGetEngine]), "").c_str());
  // The last cell stays empty because the engine alone is not timed on cities.
  std::printf("| city = ?, k = %.1f rows | %s | %s | %.2f | |\n", k,
              Figure(Median(t[kCityTable]), "").c_str(), Figure(Median(t[kCityNative]), "").c_str(),
              Median(t[kCityTable]) / Median(t[kCityNative]));
  // The "(k + 1)" is fixed text, not a computed check: for k = 50.0 the reader should compare the
  // printed reads with 51.
  std::printf("\nEngine reads per city query: %.2f for %.1f rows (k + 1).\n",
              static_cast<double>(city_reads) / static_cast<double>(cities.size()), k);
  return 0;
}

}  // namespace
}  // namespace kdx::bench

int main(int argc, char** argv) {
  // The table is printed only after every measure has succeeded, so a failure while measuring
  // leaves standard output without a partial table.
  try {
    return kdx::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "kdx_sql_bench: " << e.what() << "\n";
    return 1;
  }
}
