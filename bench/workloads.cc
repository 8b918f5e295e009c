#include "bench/workloads.h"

#include <chrono>
#include <vector>

#include "bench/model.h"
#include "bench/probe.h"
#include "bench/report.h"

namespace kdx::bench {

namespace {

// Records are made this many at a time outside the timed stretch.
constexpr size_t kChunk = 1024;
constexpr size_t kKeyLength = 10;

class Run {
 public:
  Run(const Variant& variant, const std::filesystem::path& dir, const WorkloadConfig& config,
      const std::function<void(const Measurement&)>& report)
      : variant_(variant),
        dir_(dir),
        config_(config),
        report_(report),
        model_(config.records, config.seed) {}

  void All() {
    const uint32_t n = config_.records;
    std::vector<uint32_t> ascending(n);
    for (uint32_t id = 0; id < n; ++id) ascending[id] = id;
    const std::vector<uint32_t> random_order = Shuffled(n, config_.seed ^ 0x10AD);
    std::vector<uint32_t> gets(n);
    for (uint32_t i = 0; i < n; ++i)
      gets[i] = static_cast<uint32_t>(Mix64(config_.seed ^ 0x6E7 ^ i) % n);
    std::string get_keys = Keys(gets);
    std::vector<uint32_t> zip_ids;  // a zip is sought by the record it was drawn from
    for (uint32_t i = 0; i < config_.zip_seeks; ++i)
      zip_ids.push_back(static_cast<uint32_t>(Mix64(config_.seed ^ 0x21B ^ i) % n));
    std::vector<std::string> zips = Zips(zip_ids);
    std::vector<uint32_t> replaced = Shuffled(n, config_.seed ^ 0x4E9);
    replaced.resize(n / 10);
    std::vector<uint32_t> deleted = Shuffled(n, config_.seed ^ 0xDE1);
    deleted.resize(n / 2);
    baseline_ = ResidentBytes();

    // The ascending load has a dataset of its own, so its failure need not end the run.
    Attempt([&] {
      Fresh();
      // Keys ascend with ids, so the records stored are the first ones by key.
      ascending.resize(Load(kWorkloads[0], ascending));
      Expect(
          model_.Gets(ascending), [&](Tally& t) { engine_->ScanByKey(t); }, "scan after load");
      Report();
      engine_->Close();
    });
    engine_.reset();

    Fresh();
    const size_t stored = Load(kWorkloads[1], random_order);
    if (stored < n) {
      // Everything after runs on the records stored; what the refused put may have left
      // behind shows in these checks, charged to the load.
      partial_ = true;
      for (size_t i = stored; i < n; ++i) model_.Remove(random_order[i]);
      Expect(
          model_.ByKey(), [&](Tally& t) { engine_->ScanByKey(t); }, "key scan after the stop");
      Expect(
          model_.ByCity(), [&](Tally& t) { engine_->ScanByCity(t); }, "city scan after the stop");
      for (std::vector<uint32_t>* ids : {&gets, &zip_ids, &replaced, &deleted}) KeepStored(ids);
      get_keys = Keys(gets);
      zips = Zips(zip_ids);
    }
    Report();

    Read(kWorkloads[2], model_.Gets(gets), [&](Tally& t) {
      for (size_t at = 0; at < get_keys.size(); at += kKeyLength) {
        Require(engine_->Get(std::string_view(get_keys).substr(at, kKeyLength), t), "get");
      }
    });
    Read(kWorkloads[3], model_.ByKey(), [&](Tally& t) { engine_->ScanByKey(t); });
    Read(kWorkloads[4], model_.ByCity(), [&](Tally& t) { engine_->ScanByCity(t); });
    Read(kWorkloads[5], model_.ZipSeeks(zips), [&](Tally& t) {
      for (const std::string& zip : zips) Require(engine_->SeekZip(zip, t), "zip seek");
    });

    for (uint32_t id : replaced) model_.MoveToOtherCity(id);
    Write(kWorkloads[6], replaced, [&](const Record& r) { engine_->Replace(r); });
    Expect(
        model_.ByCity(), [&](Tally& t) { engine_->ScanByCity(t); }, "city scan after replace");
    Report();

    Write(kWorkloads[7], deleted,
          [&](const Record& r) { Require(engine_->Remove(r.key), "delete"); });
    for (uint32_t id : deleted) model_.Remove(id);
    Expect(
        model_.ByKey(), [&](Tally& t) { engine_->ScanByKey(t); }, "key scan after delete");
    Expect(
        model_.ByCity(), [&](Tally& t) { engine_->ScanByCity(t); }, "city scan after delete");
    Report();
    engine_->Close();
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The keys of ids in one block, so that a million keys cost 10 MB of harness memory.
  static std::string Keys(const std::vector<uint32_t>& ids) {
    std::string keys;
    for (uint32_t id : ids) keys += Generator::Key(id);
    return keys;
  }
  std::vector<std::string> Zips(const std::vector<uint32_t>& ids) const {
    std::vector<std::string> zips;
    for (uint32_t id : ids) zips.push_back(model_.generator().Zip(id));
    return zips;
  }
  void KeepStored(std::vector<uint32_t>* ids) const {
    std::erase_if(*ids, [&](uint32_t id) { return !model_.alive(id); });
  }

  void Fresh() {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    engine_ = variant_.make(dir_);
    engine_->Create();
  }

  void Attempt(const std::function<void()>& stage) {
    try {
      stage();
    } catch (const EngineError& e) {
      if (reported_) throw;
      current_.problem = e.what();
      End();
      Report();
    }
  }

  void Begin(const char* workload) {
    reported_ = false;
    current_ = Measurement();
    current_.workload = workload;
    current_.partial = partial_;
    ResetPeakResident();
  }
  // The time counts also when the work ends in an exception (a load that filled the dataset).
  void Timed(const std::function<void()>& work) {
    struct Charge {
      double& seconds;
      Clock::time_point start;
      ~Charge() { seconds += std::chrono::duration<double>(Clock::now() - start).count(); }
    } charge{current_.seconds, Clock::now()};
    work();
  }
  // Ends the measurement of the workload: memory and files now, checks made after it included.
  void End() {
    const uint64_t peak = PeakResidentBytes();
    current_.peak_bytes = peak > baseline_ ? peak - baseline_ : 0;
    current_.file_bytes = AllocatedBytes(dir_);
  }
  void Report() {
    report_(current_);
    reported_ = true;
  }

  // The records stored: all of them unless the dataset filled up first.
  size_t Load(const char* workload, const std::vector<uint32_t>& ids) {
    const size_t stored = Write(
        workload, ids, [&](const Record& r) { engine_->Add(r); }, true);
    current_.fill = engine_->Fill();
    return stored;
  }
  // The changes made: all of them unless until_full and the dataset filled up first.
  size_t Write(const char* workload, const std::vector<uint32_t>& ids,
               const std::function<void(const Record&)>& change, bool until_full = false) {
    Begin(workload);
    // The records are made a chunk at a time off the clock.
    std::vector<Record> chunk(kChunk);
    size_t done = 0;
    try {
      for (size_t at = 0; at < ids.size(); at += kChunk) {
        const size_t count = std::min(kChunk, ids.size() - at);
        for (size_t i = 0; i < count; ++i) model_.Make(ids[at + i], &chunk[i]);
        Timed([&] {
          for (size_t i = 0; i < count; ++i, ++done) change(chunk[i]);
        });
      }
    } catch (const DatasetFull& e) {
      if (!until_full) throw;
      current_.stopped =
          "at record " + Grouped(done + 1) + " of " + Grouped(ids.size()) + ", " + e.what();
      current_.partial = true;
    }
    Timed([&] { engine_->Finish(); });
    current_.operations = done;
    End();
    return done;
  }
  void Read(const char* workload, const Tally& expected, const std::function<void(Tally&)>& read) {
    Begin(workload);
    Tally got;
    Timed([&] {
      read(got);
      engine_->Finish();
    });
    current_.operations = got.count();
    End();
    Compare(got, expected, "");
    Report();
  }
  // A check after a write workload, untimed, charged to that workload's result.
  void Expect(const Tally& expected, const std::function<void(Tally&)>& read, const char* what) {
    Tally got;
    read(got);
    engine_->Finish();
    Compare(got, expected, what);
  }
  void Compare(const Tally& got, const Tally& expected, const char* what) {
    if (got == expected || !current_.problem.empty()) return;
    current_.problem =
        std::string(what) + (*what ? ": " : "") + std::to_string(got.count()) + " records";
    if (got.count() != expected.count()) {
      current_.problem += ", expected " + std::to_string(expected.count());
    } else {
      current_.problem += ", checksum differs";
    }
  }
  void Require(bool found, const char* what) {
    if (!found && current_.problem.empty())
      current_.problem = std::string(what) + ": a record was not found";
  }

  const Variant& variant_;
  std::filesystem::path dir_;
  WorkloadConfig config_;
  const std::function<void(const Measurement&)>& report_;
  Model model_;
  std::unique_ptr<Engine> engine_;
  uint64_t baseline_ = 0;
  Measurement current_;
  bool reported_ = false;
  bool partial_ = false;  // the random load stopped: the dataset holds only what it stored
};

}  // namespace

void RunWorkloads(const Variant& variant, const std::filesystem::path& dir,
                  const WorkloadConfig& config,
                  const std::function<void(const Measurement&)>& report) {
  Run(variant, dir, config, report).All();
  std::filesystem::remove_all(dir);
}

}  // namespace kdx::bench
