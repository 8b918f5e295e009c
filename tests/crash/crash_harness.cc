// The crash harness: child processes run seeded workloads of puts, replaces and deletes on one
// dataset (the address book's descriptor, five keyed fields, records in pieces), logging every
// call before it starts and once it is acknowledged; the parent kills them all with SIGKILL at a
// random moment, reopens the dataset and checks it:
//  1. it opens (a hot journal is rolled back);
//  2. each writer's records equal its model after its last acknowledged call, or after the call
//     it was in (mode 3); after the last acknowledged flush, or the flush it was in (mode 1);
//  3. the shared checker (tests/support/dataset_checker.h) finds it sound: entries in order,
//     every record read back whole by a seek, counts, first keys, and every secondary key listing
//     exactly the records' values;
//  4. after the close the dataset is the four files alone.
// The verified state is the next round's model; the rounds run on one dataset.
//
//   crash_harness [--mode 1|3] [--kills N] [--seed S] [--dir D] [--sync 0|1|2] [--journal 0|1]
//                 [--writers N (mode 3, default 4)] [--cache N (KdxOpen's key cache, default 0)]
//
// Exit status 0 when every kill point passed; each failure is printed with its seed and round.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/api/api.h"
#include "engine/dataset/library_load.h"
#include "engine/files/journal_format.h"
#include "kdx/hostrt.h"
#include "kdx/status.h"
#include "platform/env.h"
#include "tests/crash/harness_dataset.h"
#include "tests/support/dataset_checker.h"
#include "tests/support/dataset_image.h"

namespace kdx::crash {
namespace {

using test::StringRecord;

constexpr const char* kDescriptor = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";
constexpr int kFields = 9;
constexpr int kKeysPerWriter = 60;
constexpr int16_t kRawPut = 0x4000;

using Model = std::map<std::string, std::string>;  // primary key -> record bytes

struct Options {
  int mode = 3;
  int kills = 100;
  uint32_t seed = 20261225;
  std::string dir;
  int sync = 0;
  int journal = 1;
  int writers = 4;  // mode 3
};

// One call of a workload. The generator consults only its own model and random numbers, so the
// parent regenerates the same calls from the same seed and model.
struct Call {
  enum Kind : uint8_t { kPut, kDelete, kFlush } kind = kPut;
  std::string key;
  std::string record;
};

class Workload {
 public:
  Workload(uint32_t seed, int writer, int flush_every)
      : random_(seed), writer_(writer), flush_every_(flush_every) {}

  Call Next(const Model& model) {
    ++count_;
    if (flush_every_ > 0 && count_ % flush_every_ == 0) return {Call::kFlush, {}, {}};
    char key[32];
    std::snprintf(key, sizeof key, "W%d-%02u", writer_,
                  static_cast<unsigned>(random_() % kKeysPerWriter));
    if (model.count(key) != 0 && random_() % 10 < 3) return {Call::kDelete, key, {}};
    return {Call::kPut, key, RandomRecord()};
  }

  static void Apply(const Call& call, Model* model) {
    if (call.kind == Call::kPut) (*model)[call.key] = call.record;
    if (call.kind == Call::kDelete) model->erase(call.key);
  }

 private:
  std::string Text(size_t low, size_t high, const char* alphabet) {
    const size_t length = low + random_() % (high - low + 1);
    const size_t letters = std::strlen(alphabet);
    std::string text(length, ' ');
    for (char& ch : text) ch = alphabet[random_() % letters];
    return text;
  }

  std::string RandomRecord() {
    static const char* const kCities[] = {"OSLO", "BERGEN", "ALTA", "BODO", "TROMSO", "MOLDE"};
    static const char* const kStates[] = {"NO", "SE", "DK", "FI"};
    std::vector<std::string> fields(kFields);
    fields[0] = Text(1, 20, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    fields[1] = Text(0, 30, "abcdefghijklmnopqrstuvwxyz ");
    fields[2] = Text(0, 20, "abcdefghij");
    fields[3] = Text(0, 40, "0123456789 abc");
    fields[4] = random_() % 8 == 0 ? "" : kCities[random_() % 6];
    fields[5] = kStates[random_() % 4];
    fields[6] = Text(5, 5, "0123456789");
    fields[7] = random_() % 4 == 0 ? "" : Text(6, 12, "0123456789");
    // Some records go in pieces: groups are 1024 bytes.
    fields[8] = random_() % 4 == 0 ? Text(800, 8000, "xyz") : Text(0, 80, "abc");
    return StringRecord(fields);
  }

  std::mt19937 random_;
  int writer_;
  int flush_every_;
  uint64_t count_ = 0;
};

// --- The child side --------------------------------------------------------------------------

int16_t g_cache = 0;  // the open's key cache argument (--cache)

int16_t OpenDataset(const std::string& name, int16_t mode, HostHandle* handle) {
  return harness::OpenDataset(name, mode, handle, g_cache);
}

int16_t Perform(HostHandle handle, const Call& call) {
  if (call.kind == Call::kFlush) return api::Flush(&handle);
  HSTR key = HostStrAlloc(call.key.data(), static_cast<uint32_t>(call.key.size()));
  int16_t status;
  if (call.kind == Call::kDelete) {
    status = api::Delete(&handle, &key);
  } else {
    HSTR record = HostStrAlloc(call.record.data(), static_cast<uint32_t>(call.record.size()));
    status = api::Put(&handle, &key, &record, &kRawPut);
    HostStrFree(record);
  }
  HostStrFree(key);
  return status;
}

// Logs 'B' before each call and 'A' once it is acknowledged; no fsync: a SIGKILL loses nothing
// the kernel already has.
[[noreturn]] void RunWriter(const std::string& name, int16_t mode, const std::string& log,
                            Workload workload, Model model) {
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  HostHandle handle = 0;
  if (fd < 0 || OpenDataset(name, mode, &handle) != KST_OK) _exit(2);
  for (;;) {
    const Call call = workload.Next(model);
    if (::write(fd, "B", 1) != 1) _exit(2);
    const int16_t status = Perform(handle, call);
    if (status != KST_OK) {
      char line[32];
      const int length = std::snprintf(line, sizeof line, "F%d\n", status);
      (void)!::write(fd, line, static_cast<size_t>(length));
      _exit(3);
    }
    Workload::Apply(call, &model);
    if (::write(fd, "A", 1) != 1) _exit(2);
  }
}

// Walks the primary key both ways and seeks records, as a reading program would.
[[noreturn]] void RunReader(const std::string& name, uint32_t seed) {
  HostHandle handle = 0;
  if (OpenDataset(name, 2, &handle) != KST_OK) _exit(2);
  std::mt19937 random(seed);
  for (;;) {
    const int16_t index = 0;
    const int16_t mode = random() % 2 == 0 ? 0x2002 : 0x2003;  // raw next or previous
    HSTR in = 0, key = 0, primary = 0;
    (void)api::Bof(&handle, &index);
    for (int i = 0; i < 500; ++i) {
      if (api::Get(&handle, &index, &mode, &in, &key, &primary, nullptr) != KST_OK) break;
    }
    HostStrFree(in);
    HostStrFree(key);
    HostStrFree(primary);
  }
}

// --- The parent side -------------------------------------------------------------------------

struct Writer {
  Model acked;                 // the model after the last acknowledged call (or flush)
  std::optional<Model> after;  // the model after the call it was in, when that may have landed
  std::string log;
};

std::string Prefix(int writer) {
  return "W" + std::to_string(writer) + "-";
}

// What the log says: the calls acknowledged, and whether one had started without an answer.
struct LogFacts {
  size_t acknowledged = 0;
  bool in_call = false;
  std::string failure;
};

LogFacts ReadLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LogFacts facts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 'A') {
      ++facts.acknowledged;
      facts.in_call = false;
    } else if (text[i] == 'B') {
      facts.in_call = true;
    } else if (text[i] == 'F') {
      facts.failure = text.substr(i);
      facts.in_call = false;
      break;
    }
  }
  return facts;
}

// Replays a writer's calls. Mode 1 keeps only what the last flush committed.
void Replay(const LogFacts& facts, Workload workload, bool flushes_commit, Writer* w) {
  Model model = w->acked;
  Model committed = w->acked;
  for (size_t i = 0; i < facts.acknowledged; ++i) {
    const Call call = workload.Next(model);
    Workload::Apply(call, &model);
    if (call.kind == Call::kFlush) committed = model;
  }
  w->after.reset();
  if (!flushes_commit) {
    w->acked = model;
    if (facts.in_call) {
      Model next = model;
      Workload::Apply(workload.Next(model), &next);
      w->after = next;
    }
    return;
  }
  w->acked = committed;
  if (facts.in_call) {
    const Call call = workload.Next(model);
    if (call.kind == Call::kFlush) w->after = model;
  }
}

// The field values of a record, or nothing when it is not nine well-formed strings.
std::optional<std::vector<std::string>> Fields(const std::string& record) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < record.size() && fields.size() < kFields) {
    if (at + 2 > record.size()) return std::nullopt;
    const size_t length = static_cast<uint8_t>(record[at]) | static_cast<uint8_t>(record[at + 1])
                                                                 << 8;
    if (at + 2 + length > record.size()) return std::nullopt;
    fields.push_back(record.substr(at + 2, length));
    at += 2 + length;
  }
  if (fields.size() != kFields || at != record.size()) return std::nullopt;
  return fields;
}

// Checks the open dataset with the shared checker; returns the records found, or its findings.
std::string CheckFiles(HostHandle handle, Model* found) {
  const test::DatasetCheck check = test::CheckDataset(handle);
  if (!check.sound()) return check.Report();
  for (const auto& [key, record] : check.records) {
    if (!Fields(record)) return "record " + key + " is not nine whole fields";
    (*found)[key] = record;
  }
  return {};
}

std::string CompareWriters(const Model& found, std::vector<Writer>* writers) {
  for (size_t w = 0; w < writers->size(); ++w) {
    Writer& writer = (*writers)[w];
    Model mine;
    const std::string prefix = Prefix(static_cast<int>(w));
    for (const auto& [key, record] : found) {
      if (key.compare(0, prefix.size(), prefix) == 0) mine[key] = record;
    }
    if (mine == writer.acked) continue;
    if (writer.after && mine == *writer.after) {
      writer.acked = *writer.after;
      continue;
    }
    size_t differ = 0;
    std::set<std::string> keys;
    for (const auto& [k, v] : mine) keys.insert(k);
    for (const auto& [k, v] : writer.acked) keys.insert(k);
    std::string first;
    for (const std::string& k : keys) {
      auto a = mine.find(k);
      auto b = writer.acked.find(k);
      if (a == mine.end() || b == writer.acked.end() || a->second != b->second) {
        if (differ++ == 0) first = k;
      }
    }
    return "writer " + std::to_string(w) + ": " + std::to_string(differ) +
           " records differ from every acknowledged state (first " + first + ")";
  }
  return {};
}

bool OnlyTheFourFiles(const std::string& dir) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ADDR.", 0) == 0) ++count;
    if (name == "ADDR.ISJ") return false;
  }
  return count == 4;
}

// A journal whose header protects records (the commit leaves it counting none).
bool HotJournal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t header[kJournalHeaderSize] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  const std::optional<JournalHeader> decoded = DecodeJournalHeader(header);
  return decoded && decoded->records > 0;
}

int16_t Close(HostHandle handle) {
  return api::Close(&handle);
}

int Run(const Options& o) {
  const std::string dir = o.dir;
  std::filesystem::create_directories(dir);
  harness::LoadLibraryWithSettings(dir, o.sync, o.journal);
  const std::string name = dir + "/addr";
  if (const int16_t created = harness::CreateDataset(name, kDescriptor); created != KST_OK) {
    std::fprintf(stderr, "create failed: %d\n", created);
    return 2;
  }
  const int writers_count = o.mode == 1 ? 1 : o.writers;
  const int readers_count = o.mode == 1 ? 0 : 2;
  std::vector<Writer> writers(static_cast<size_t>(writers_count));
  for (int w = 0; w < writers_count; ++w) {
    writers[static_cast<size_t>(w)].log = dir + "/writer" + std::to_string(w) + ".log";
  }
  std::mt19937 random(o.seed);
  int failures = 0, in_call = 0, hot = 0;
  size_t records = 0;
  for (int round = 0; round < o.kills; ++round) {
    const uint32_t round_seed = random();
    const int flush_every = o.mode == 1 ? 1 + static_cast<int>(random() % 8) : 0;
    std::vector<pid_t> children;
    // A child killed before it opened its log must not leave the last round's log standing.
    for (const Writer& writer : writers) std::filesystem::remove(writer.log);
    for (int w = 0; w < writers_count; ++w) {
      const Workload workload(round_seed + static_cast<uint32_t>(w), w, flush_every);
      const pid_t pid = ::fork();
      if (pid == 0) {
        RunWriter(name, static_cast<int16_t>(o.mode), writers[static_cast<size_t>(w)].log, workload,
                  writers[static_cast<size_t>(w)].acked);
      }
      children.push_back(pid);
    }
    for (int r = 0; r < readers_count; ++r) {
      const pid_t pid = ::fork();
      if (pid == 0) RunReader(name, round_seed + 100 + static_cast<uint32_t>(r));
      children.push_back(pid);
    }
    ::usleep(static_cast<useconds_t>(2000 + random() % 60000));
    for (const pid_t pid : children) ::kill(pid, SIGKILL);
    for (const pid_t pid : children) {
      int status = 0;
      (void)::waitpid(pid, &status, 0);
    }

    std::string fault;
    for (int w = 0; w < writers_count; ++w) {
      Writer& writer = writers[static_cast<size_t>(w)];
      const LogFacts facts = ReadLog(writer.log);
      if (!facts.failure.empty() && fault.empty()) {
        fault = "writer " + std::to_string(w) + " failed a call: " + facts.failure;
      }
      if (facts.in_call) ++in_call;
      Replay(facts, Workload(round_seed + static_cast<uint32_t>(w), w, flush_every), o.mode == 1,
             &writer);
    }
    if (HotJournal(dir + "/ADDR.ISJ")) ++hot;
    HostHandle handle = 0;
    const int16_t opened = OpenDataset(name, 1, &handle);
    Model found;
    if (opened != KST_OK) {
      if (fault.empty()) fault = "the dataset does not open: " + std::to_string(opened);
    } else {
      std::string files = CheckFiles(handle, &found);
      if (fault.empty()) fault = files;
      if (fault.empty()) fault = CompareWriters(found, &writers);
      const int16_t closed = Close(handle);
      if (fault.empty() && closed != KST_OK) fault = "close gives " + std::to_string(closed);
      if (fault.empty() && o.journal != 0 && !OnlyTheFourFiles(dir)) {
        fault = "the closed dataset is not the four files alone";
      }
    }
    records = found.size();
    if (!fault.empty()) {
      ++failures;
      std::printf("kill %d (seed %u, round seed %u): %s\n", round, o.seed, round_seed,
                  fault.c_str());
      // Go on from what the files hold, so one fault is not counted again every round.
      for (int w = 0; w < writers_count; ++w) {
        Model mine;
        for (const auto& [key, record] : found) {
          if (key.rfind(Prefix(w), 0) == 0) mine[key] = record;
        }
        writers[static_cast<size_t>(w)].acked = mine;
      }
    }
  }
  std::printf(
      "mode %d: %d kills (%d writers caught inside a call, %d hot journals), %d faults; "
      "%zu records at the end\n",
      o.mode, o.kills, in_call, hot, failures, records);
  UnloadLibrary();
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kdx::crash

int main(int argc, char** argv) {
  kdx::crash::Options o;
  CLI::App app{"Writers killed at random moments: every dataset rolled back exactly"};
  app.add_option("--mode", o.mode, "open mode of the writers")->check(CLI::IsMember({1, 3}));
  app.add_option("--kills", o.kills, "kill points")->check(CLI::NonNegativeNumber);
  app.add_option("--seed", o.seed, "random seed");
  std::string dir;
  app.add_option("--dir", dir, "folder of the dataset, kept afterwards");
  app.add_option("--sync", o.sync, "kestrel.ini's Sync")->check(CLI::Range(0, 2));
  app.add_option("--journal", o.journal, "kestrel.ini's Journal")->check(CLI::Range(0, 1));
  app.add_option("--writers", o.writers, "writers in mode 3")->check(CLI::PositiveNumber);
  app.add_option("--cache", kdx::crash::g_cache, "KdxOpen's key cache argument");
  CLI11_PARSE(app, argc, argv);
  o.dir =
      !dir.empty()
          ? dir
          : (std::filesystem::temp_directory_path() / ("kdx-crash-" + std::to_string(::getpid())))
                .string();
  const int result = kdx::crash::Run(o);
  if (dir.empty() && result == 0) std::filesystem::remove_all(o.dir);
  return result;
}
