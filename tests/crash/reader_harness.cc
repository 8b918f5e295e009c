// The reader harness: readers in modes 2 and 3 walk every key of one dataset both ways, with
// decoded, raw and keys-only gets, while writers in mode 3 put, replace and delete their own
// records and are killed with SIGKILL at random moments; some rounds begin with a writer in mode 1
// that has the dataset to itself and is killed too. A set of records that no call changes lies
// before, between and after the writers' keys. The harness holds every reader to this:
//  1. a walk that ends normally (every step KST_OK, then KST_NOT_FOUND) returned every unchanged
//     record, whole and in key order;
//  2. every record a get returns with KST_OK is whole: an unchanged one as it was stored, a
//     writer's one as some put stored it;
//  3. no step answers a status that describes damage (anything but KST_OK, KST_NOT_FOUND and
//     KST_BUSY);
// and after every round (all writers killed) the dataset opens, the shared checker
// (tests/support/dataset_checker.h) finds it sound and it holds every unchanged record.
//
//   reader_harness [--rounds N] [--writers 0..4] [--readers N] [--round-ms MS]
//                  [--kill-every-ms MS (0: kills only at a round's end)] [--mode1-every N]
//                  [--seed S] [--dir D] [--journal 0|1] [--group-cache KIB] [--sync 0|1|2]
//                  [--close (writers stop and close instead: what Journal=0 needs)]
//
// Exit status 0 when no fault was found; each fault is printed with its seed and round. The last
// line gives the figures, with how often the readers' gets had to prove what they read, read
// again and took the map lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/api.h"
#include "engine/dataset/library_load.h"
#include "engine/storage/read_proof.h"
#include "kdx/hostrt.h"
#include "kdx/status.h"
#include "platform/env.h"
#include "tests/crash/harness_dataset.h"
#include "tests/support/dataset_checker.h"
#include "tests/support/dataset_image.h"

namespace kdx::readers {
namespace {

using harness::OpenDataset;

using test::StringRecord;

// Primary key, version, secondary key value, body. Groups of 1024 bytes put long bodies in pieces.
constexpr const char* kDescriptor = "X12$,$,X16$,$";
constexpr int kFields = 4;
constexpr int16_t kPrimary = 0;
constexpr int16_t kValueIndex = 3;  // a secondary key's index is its field number (from 1)
constexpr int kKeysPerWriter = 60;
constexpr int kUnchangedBefore = 85;
constexpr int kUnchangedAfter = 85;
constexpr int kUnchangedPerWriter = 20;
constexpr int16_t kRawPut = 0x4000;

struct Options {
  int rounds = 20;
  int writers = 4;
  int readers = 2;
  int round_ms = 300;       // how long the writers and readers run in a round
  int kill_every_ms = 100;  // a writer is killed (and started again) about this often
  int mode1_every = 3;      // every N-th round begins with a writer in mode 1 (0: never)
  uint32_t seed = 20270105;
  std::string dir;
  int journal = 1;
  int group_cache = -1;  // kestrel.ini's GroupCache; -1 leaves the default
  int sync = 0;
  // Writers are stopped with SIGTERM and close the dataset instead of being killed: without a
  // journal nothing can undo a killed writer's half-done call.
  bool close = false;
};

// --- Records ----------------------------------------------------------------------------------

uint32_t Hash(const std::string& text, uint32_t salt) {
  uint32_t h = 2166136261u ^ salt;
  for (const char ch : text) h = (h ^ static_cast<uint8_t>(ch)) * 16777619u;
  return h;
}

// A body that follows from the key and the version alone, so a torn or mixed record cannot
// pass for a stored one. About one in five goes in pieces.
std::string Body(const std::string& key, uint32_t version) {
  const uint32_t h = Hash(key, version);
  const size_t length = h % 5 == 0 ? 1500 + h % 3000 : h % 120;
  std::string body(length, ' ');
  for (size_t i = 0; i < length; ++i) body[i] = static_cast<char>('a' + (h + i * 7) % 26);
  return body;
}

std::string UnchangedKey(int i) {
  char key[16];
  const int between = kUnchangedPerWriter * 4;
  if (i < kUnchangedBefore) {
    std::snprintf(key, sizeof key, "A%03d", i);
  } else if (i < kUnchangedBefore + between) {
    const int j = i - kUnchangedBefore;
    // Odd numbers among the writers' even ones.
    std::snprintf(key, sizeof key, "W%d-%03d", j / kUnchangedPerWriter,
                  (j % kUnchangedPerWriter) * 6 + 1);
  } else {
    std::snprintf(key, sizeof key, "Z%03d", i - kUnchangedBefore - between);
  }
  return key;
}

constexpr int kUnchanged = kUnchangedBefore + kUnchangedPerWriter * 4 + kUnchangedAfter;

std::string WriterKey(int writer, uint32_t n) {
  char key[16];
  std::snprintf(key, sizeof key, "W%d-%03u", writer, (n % kKeysPerWriter) * 2);
  return key;
}

// The secondary value of an unchanged record sorts like its key.
std::vector<std::string> UnchangedFields(const std::string& key) {
  return {key, "u", "U" + key, Body(key, 0)};
}

std::vector<std::string> WriterFields(const std::string& key, uint32_t version) {
  static const char* const kCities[] = {"ALTA", "BODO", "OSLO", "TROMSO"};
  // Half the values fall among the unchanged records' ones.
  std::string value = version % 2 == 0 ? kCities[version % 4] : "U" + key + "w";
  return {key, "v" + std::to_string(version), value, Body(key, version)};
}

bool IsUnchanged(const std::string& key) {
  return key[0] == 'A' || key[0] == 'Z' || (key[0] == 'W' && (key.back() - '0') % 2 == 1);
}

// Empty when `fields` is a record some call stored under `primary`, else what is wrong.
std::string CheckFields(const std::vector<std::string>& fields, const std::string& primary) {
  if (fields.size() != kFields) return "not four fields";
  if (fields[0] != primary) return "primary field " + fields[0] + " under " + primary;
  if (IsUnchanged(primary)) return fields == UnchangedFields(primary) ? "" : "unchanged differs";
  if (fields[1].size() < 2 || fields[1][0] != 'v') return "no version";
  const auto version = static_cast<uint32_t>(std::strtoul(fields[1].c_str() + 1, nullptr, 10));
  return fields == WriterFields(primary, version) ? ""
                                                  : "not as stored (version " + fields[1] + ")";
}

std::vector<std::string> ParseRaw(const std::string& record, bool* whole) {
  std::vector<std::string> fields;
  size_t at = 0;
  *whole = true;
  while (at < record.size()) {
    if (at + 2 > record.size()) break;
    const size_t length = static_cast<uint8_t>(record[at]) |
                          static_cast<size_t>(static_cast<uint8_t>(record[at + 1])) << 8;
    if (at + 2 + length > record.size()) break;
    fields.push_back(record.substr(at + 2, length));
    at += 2 + length;
  }
  *whole = at == record.size();
  return fields;
}

std::string Text(HSTR s) {
  return HostStrIsValid(s) ? std::string(HostStrData(s), HostStrLen(s)) : std::string();
}

int16_t PutFields(HostHandle handle, const std::vector<std::string>& fields) {
  HSTR key = HostStrAlloc(fields[0].data(), static_cast<uint32_t>(fields[0].size()));
  const std::string raw = StringRecord(fields);
  HSTR record = HostStrAlloc(raw.data(), static_cast<uint32_t>(raw.size()));
  const int16_t status = api::Put(&handle, &key, &record, &kRawPut);
  HostStrFree(record);
  HostStrFree(key);
  return status;
}

// --- Writers ----------------------------------------------------------------------------------

// SIGTERM asks a reader (and, with --close, a writer) to stop after its walk or call.
volatile sig_atomic_t g_stop = 0;

void OnTerm(int) {
  g_stop = 1;
}

[[noreturn]] void RunWriter(const std::string& name, int16_t mode, int writer, uint32_t seed) {
  ::signal(SIGTERM, OnTerm);
  HostHandle handle = 0;
  if (OpenDataset(name, mode, &handle) != KST_OK) _exit(2);
  std::mt19937 random(seed);
  for (uint32_t version = seed % 1000; g_stop == 0; ++version) {
    const std::string key = WriterKey(writer, random());
    int16_t status;
    if (random() % 10 < 3) {
      HSTR k = HostStrAlloc(key.data(), static_cast<uint32_t>(key.size()));
      status = api::Delete(&handle, &k);
      HostStrFree(k);
      if (status == KST_NOT_FOUND) status = KST_OK;
    } else {
      status = PutFields(handle, WriterFields(key, version));
    }
    if (status != KST_OK && status != KST_BUSY) _exit(3);
    if (mode == 1 && random() % 8 == 0) (void)api::Flush(&handle);
  }
  _exit(api::Close(&handle) == KST_OK ? 0 : 3);
}

// --- Readers ----------------------------------------------------------------------------------

enum class Kind : uint8_t { kDecoded, kRaw, kKeysOnly };
constexpr int16_t kKindBits[] = {0x1000, 0x4000, 0x2000};
const char* const kKindNames[] = {"decoded", "raw", "keys-only"};

struct ReaderFigures {
  uint64_t walks = 0, ended = 0, steps = 0, busy = 0;
  std::map<int, uint64_t> statuses;  // damage statuses by value
  std::vector<std::string> faults;   // the first few, in words

  void Fault(const std::string& what) {
    if (faults.size() < 5) faults.push_back(what);
  }
  [[nodiscard]] uint64_t fault_count() const {
    uint64_t n = faults.size();
    for (const auto& [status, count] : statuses) n += count;
    return n;
  }
};

class Walker {
 public:
  explicit Walker(HostHandle handle) : handle_(handle) {
    structure_ = static_cast<HSTR*>(HostBlockAlloc(kFields * sizeof(HSTR)));
    for (const int i : {0, 1}) expected_[i].reserve(kUnchanged);
    for (int i = 0; i < kUnchanged; ++i) expected_[0].push_back(UnchangedKey(i));
    std::sort(expected_[0].begin(), expected_[0].end());
    expected_[1] = expected_[0];
    std::reverse(expected_[1].begin(), expected_[1].end());
  }

  // One walk from the first (or last) key to the end; every step checked.
  void Walk(int16_t index, bool forward, Kind kind, ReaderFigures* f) {
    ++f->walks;
    const int16_t mode = static_cast<int16_t>((forward ? 2 : 4) | kKindBits[int(kind)]);
    const int16_t start = forward ? api::Bof(&handle_, &index) : api::Eof(&handle_, &index);
    if (start != KST_OK) return Damage(start, f);
    const std::vector<std::string>& expected = expected_[forward ? 0 : 1];
    size_t next_unchanged = 0;
    std::string last_order_key;
    for (int steps = 0; steps < 100000; ++steps) {
      HSTR in = 0;
      if (kind == Kind::kRaw) {
        // A 32-bit raw get keeps the length of a string long enough: a fresh one takes the
        // record's own.
        HostStrFree(raw_);
        raw_ = 0;
      }
      void* data = kind == Kind::kDecoded ? static_cast<void*>(structure_)
                   : kind == Kind::kRaw   ? static_cast<void*>(&raw_)
                                          : nullptr;
      const int16_t status = api::Get(&handle_, &index, &mode, &in, &key_, &primary_, data);
      ++f->steps;
      if (status == KST_NOT_FOUND) {
        ++f->ended;
        if (next_unchanged != expected.size()) {
          f->Fault(std::string(kKindNames[int(kind)]) + (index == 0 ? " primary" : " secondary") +
                   (forward ? " next" : " previous") + " walk ended after " +
                   std::to_string(next_unchanged) + " of " + std::to_string(expected.size()) +
                   " unchanged records (missing " + expected[next_unchanged] + ", last " +
                   last_order_key + ")");
        }
        return;
      }
      if (status == KST_BUSY) {
        ++f->busy;
        return;
      }
      if (status != KST_OK) return Damage(status, f);
      const std::string primary = Text(primary_);
      const std::string key = Text(key_);
      const std::string order_key = index == 0 ? key : Upper(key) + '\x01' + primary;
      if (!last_order_key.empty() &&
          (forward ? order_key <= last_order_key : order_key >= last_order_key)) {
        f->Fault("order: " + order_key + " after " + last_order_key);
      }
      last_order_key = order_key;
      if (IsUnchanged(primary)) {
        if (next_unchanged < expected.size() && expected[next_unchanged] == primary) {
          ++next_unchanged;
        } else {
          f->Fault("unchanged " + primary + " out of place (expected " +
                   (next_unchanged < expected.size() ? expected[next_unchanged] : "none") + ")");
          return;
        }
      }
      const std::string wrong = CheckRecord(kind, index, key, primary);
      if (!wrong.empty())
        f->Fault(std::string(kKindNames[int(kind)]) + " " + primary + ": " + wrong);
    }
    f->Fault("walk did not end");
  }

 private:
  static std::string Upper(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<uint8_t>(ch)));
    return text;
  }

  static void Damage(int16_t status, ReaderFigures* f) { ++f->statuses[status]; }

  std::string CheckRecord(Kind kind, int16_t index, const std::string& key,
                          const std::string& primary) {
    std::vector<std::string> fields;
    if (kind == Kind::kKeysOnly) return {};
    if (kind == Kind::kRaw) {
      bool whole = false;
      fields = ParseRaw(Text(raw_), &whole);
      if (!whole) return "raw record not whole";
    } else {
      for (int i = 0; i < kFields; ++i) fields.push_back(Text(structure_[i]));
    }
    std::string wrong = CheckFields(fields, primary);
    if (wrong.empty() && index == kValueIndex && Upper(fields[2]) != Upper(key)) {
      wrong = "value " + fields[2] + " under secondary key " + key;
    }
    return wrong;
  }

  HostHandle handle_;
  HSTR* structure_ = nullptr;
  HSTR raw_ = 0, key_ = 0, primary_ = 0;
  std::vector<std::string> expected_[2];
};

std::string Report(const ReaderFigures& f, const ReadTally& tally) {
  std::ostringstream out;
  out << f.walks << ' ' << f.ended << ' ' << f.steps << ' ' << f.busy << ' ' << tally.checked << ' '
      << tally.retried << ' ' << tally.locked << '\n';
  for (const auto& [status, count] : f.statuses) out << "status " << status << ' ' << count << '\n';
  for (const std::string& fault : f.faults) out << "fault " << fault << '\n';
  return out.str();
}

[[noreturn]] void RunReader(const std::string& name, int16_t mode, uint32_t seed,
                            const std::string& report) {
  ::signal(SIGTERM, OnTerm);
  HostHandle handle = 0;
  ReaderFigures figures;
  const int16_t opened = OpenDataset(name, mode, &handle);
  if (opened != KST_OK) figures.statuses[opened] += 1;
  std::mt19937 random(seed);
  if (opened == KST_OK) {
    Walker walker(handle);
    while (g_stop == 0) {
      walker.Walk(random() % 2 == 0 ? kPrimary : kValueIndex, random() % 2 == 0,
                  static_cast<Kind>(random() % 3), &figures);
    }
  }
  std::ofstream(report) << Report(figures, ReadTallies());
  _exit(0);
}

// --- The parent -------------------------------------------------------------------------------

struct Totals {
  ReaderFigures figures;
  ReadTally tally;
  int writer_kills = 0, mode1_rounds = 0, hot_journals = 0;
};

bool HotJournal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char first = 0;
  return in.read(&first, 1) && first != 0;
}

void Collect(const std::string& path, Totals* t, int round) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) {
    t->figures.Fault("round " + std::to_string(round) + ": a reader left no report");
    return;
  }
  std::istringstream head(line);
  ReaderFigures f;
  ReadTally tally;
  head >> f.walks >> f.ended >> f.steps >> f.busy >> tally.checked >> tally.retried >> tally.locked;
  t->figures.walks += f.walks;
  t->figures.ended += f.ended;
  t->figures.steps += f.steps;
  t->figures.busy += f.busy;
  t->tally.checked += tally.checked;
  t->tally.retried += tally.retried;
  t->tally.locked += tally.locked;
  while (std::getline(in, line)) {
    if (line.rfind("status ", 0) == 0) {
      std::istringstream s(line.substr(7));
      int status = 0;
      uint64_t count = 0;
      s >> status >> count;
      t->figures.statuses[status] += count;
      std::printf("round %d: a reader got status %d %llu times\n", round, status,
                  static_cast<unsigned long long>(count));
    } else if (line.rfind("fault ", 0) == 0) {
      t->figures.Fault(line.substr(6));
      std::printf("round %d: %s\n", round, line.c_str() + 6);
    }
  }
}

// The whole check: the dataset opens (a hot journal is rolled back), is sound, and holds every
// unchanged record as it was stored.
std::string CheckDataset(const std::string& name) {
  HostHandle handle = 0;
  const int16_t opened = OpenDataset(name, 1, &handle);
  if (opened != KST_OK) return "the dataset does not open: " + std::to_string(opened);
  const test::DatasetCheck check = test::CheckDataset(handle);
  std::string fault = check.sound() ? "" : check.Report();
  for (int i = 0; fault.empty() && i < kUnchanged; ++i) {
    const std::string key = UnchangedKey(i);
    const auto found = check.records.find(key);
    if (found == check.records.end() || found->second != StringRecord(UnchangedFields(key))) {
      fault = "unchanged record " + key + " lost or changed";
    }
  }
  const int16_t closed = api::Close(&handle);
  if (fault.empty() && closed != KST_OK) fault = "close gives " + std::to_string(closed);
  return fault;
}

void KillAndWait(pid_t pid, int signal) {
  ::kill(pid, signal);
  int status = 0;
  (void)::waitpid(pid, &status, 0);
}

int Run(const Options& o) {
  std::filesystem::create_directories(o.dir);
  harness::LoadLibraryWithSettings(
      o.dir, o.sync, o.journal,
      o.group_cache >= 0 ? "GroupCache=" + std::to_string(o.group_cache) + "\n" : "");
  const std::string name = o.dir + "/readers";
  {
    const int16_t created = harness::CreateDataset(name, kDescriptor);
    HostHandle handle = 0;
    if (created != KST_OK || OpenDataset(name, 1, &handle) != KST_OK) {
      std::fprintf(stderr, "create failed: %d\n", created);
      return 2;
    }
    for (int i = 0; i < kUnchanged; ++i) {
      if (PutFields(handle, UnchangedFields(UnchangedKey(i))) != KST_OK) return 2;
    }
    if (api::Close(&handle) != KST_OK) return 2;
  }
  std::mt19937 random(o.seed);
  Totals totals;
  int dataset_faults = 0;
  const auto begun = std::chrono::steady_clock::now();
  for (int round = 0; round < o.rounds; ++round) {
    const uint32_t round_seed = random();
    if (o.mode1_every > 0 && round % o.mode1_every == 0) {
      // A writer with the dataset to itself, killed with its changes since the last flush.
      ++totals.mode1_rounds;
      const pid_t pid = ::fork();
      if (pid == 0) RunWriter(name, 1, static_cast<int>(round_seed % 4), round_seed);
      ::usleep(static_cast<useconds_t>(5000 + random() % 40000));
      KillAndWait(pid, o.close ? SIGTERM : SIGKILL);
      ++totals.writer_kills;
    }
    if (HotJournal(o.dir + "/READERS.ISJ")) ++totals.hot_journals;
    std::vector<pid_t> readers;
    std::vector<std::string> reports;
    for (int r = 0; r < o.readers; ++r) {
      reports.push_back(o.dir + "/reader" + std::to_string(r) + ".txt");
      std::filesystem::remove(reports.back());
      const pid_t pid = ::fork();
      if (pid == 0) {
        RunReader(name, r % 2 == 0 ? 2 : 3, round_seed + 100 + static_cast<uint32_t>(r),
                  reports.back());
      }
      readers.push_back(pid);
    }
    std::vector<pid_t> writers(static_cast<size_t>(o.writers));
    uint32_t starts = 0;
    auto start_writer = [&](int w) {
      const uint32_t seed = round_seed + 1000 * ++starts + static_cast<uint32_t>(w);
      const pid_t pid = ::fork();
      if (pid == 0) RunWriter(name, 3, w, seed);
      writers[static_cast<size_t>(w)] = pid;
    };
    for (int w = 0; w < o.writers; ++w) start_writer(w);
    // Writers are killed at random moments and started again; the readers go on meanwhile.
    for (int elapsed = 0; elapsed < o.round_ms;) {
      const int pause =
          o.kill_every_ms == 0
              ? o.round_ms
              : 1 + static_cast<int>(random() % static_cast<uint32_t>(2 * o.kill_every_ms));
      ::usleep(static_cast<useconds_t>(std::min(pause, o.round_ms - elapsed) * 1000));
      elapsed += pause;
      if (o.writers == 0 || elapsed >= o.round_ms) break;
      const int victim = static_cast<int>(random() % static_cast<uint32_t>(o.writers));
      KillAndWait(writers[static_cast<size_t>(victim)], o.close ? SIGTERM : SIGKILL);
      ++totals.writer_kills;
      start_writer(victim);
    }
    for (const pid_t pid : writers) KillAndWait(pid, o.close ? SIGTERM : SIGKILL);
    totals.writer_kills += o.writers;
    // The readers meet what the last kills left (a hot journal, perhaps) before they stop.
    ::usleep(static_cast<useconds_t>(20000 + random() % 30000));
    for (const pid_t pid : readers) KillAndWait(pid, SIGTERM);
    for (const std::string& report : reports) Collect(report, &totals, round);
    const std::string fault = CheckDataset(name);
    if (!fault.empty()) {
      ++dataset_faults;
      std::printf("round %d (seed %u, round seed %u): %s\n", round, o.seed, round_seed,
                  fault.c_str());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  const ReaderFigures& f = totals.figures;
  uint64_t statuses = 0;
  for (const auto& [status, count] : f.statuses) statuses += count;
  std::printf(
      "%d rounds in %.0f s (%d writers, %d readers; %d mode 1 rounds, %d hot journals at a "
      "round's start, %d writer %s): %llu walks, %llu ended normally, %llu steps, %llu busy; "
      "lock-free proofs %llu, retries %llu, locked steps %llu; %llu walk faults, %llu damage "
      "statuses, %d dataset faults\n",
      o.rounds, seconds, o.writers, o.readers, totals.mode1_rounds, totals.hot_journals,
      totals.writer_kills, o.close ? "stops" : "kills", static_cast<unsigned long long>(f.walks),
      static_cast<unsigned long long>(f.ended), static_cast<unsigned long long>(f.steps),
      static_cast<unsigned long long>(f.busy),
      static_cast<unsigned long long>(totals.tally.checked),
      static_cast<unsigned long long>(totals.tally.retried),
      static_cast<unsigned long long>(totals.tally.locked),
      static_cast<unsigned long long>(f.faults.size()), static_cast<unsigned long long>(statuses),
      dataset_faults);
  UnloadLibrary();
  return f.fault_count() == 0 && dataset_faults == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kdx::readers

int main(int argc, char** argv) {
  kdx::readers::Options o;
  CLI::App app{"Readers beside writers that are killed: every walk whole and in order"};
  app.add_option("--rounds", o.rounds, "rounds; each ends with every writer killed")
      ->check(CLI::PositiveNumber);
  app.add_option("--writers", o.writers, "writers in mode 3")->check(CLI::Range(0, 4));
  app.add_option("--readers", o.readers, "readers, in modes 2 and 3 by turns")
      ->check(CLI::Range(1, 8));
  app.add_option("--round-ms", o.round_ms, "milliseconds a round runs")
      ->check(CLI::Range(1, 600000));
  app.add_option("--kill-every-ms", o.kill_every_ms,
                 "mean milliseconds between writer kills inside a round (0: none)")
      ->check(CLI::Range(0, 600000));
  app.add_option("--mode1-every", o.mode1_every, "every N-th round begins with a mode 1 writer")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--seed", o.seed, "random seed");
  std::string dir;
  app.add_option("--dir", dir, "folder of the dataset, kept afterwards");
  app.add_option("--journal", o.journal, "kestrel.ini's Journal")->check(CLI::Range(0, 1));
  app.add_option("--group-cache", o.group_cache, "kestrel.ini's GroupCache in KiB")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--sync", o.sync, "kestrel.ini's Sync")->check(CLI::Range(0, 2));
  app.add_flag("--close", o.close, "writers are stopped and close instead of being killed");
  CLI11_PARSE(app, argc, argv);
  o.dir =
      !dir.empty()
          ? dir
          : (std::filesystem::temp_directory_path() / ("kdx-readers-" + std::to_string(::getpid())))
                .string();
  const int result = kdx::readers::Run(o);
  if (dir.empty() && result == 0) std::filesystem::remove_all(o.dir);
  return result;
}
