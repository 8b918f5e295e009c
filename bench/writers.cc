// kdx_writers: several programs putting records into one dataset in shared-update mode (3), as
// the users of a shared address book would. Prints one Markdown table: throughput of all the
// writers together and the latency of single puts, median of the runs.
//
//   kdx_writers [--writers 1,2,4] [--puts N] [--runs R] [--dir DIR] [--seed S]
//
// Every run starts from a new, empty dataset. The writers are child processes, each with its own
// open of the dataset, released together through a pipe; writer w puts the records at positions
// w, w + W, ... of one shuffled order. Afterwards the parent opens the dataset and scans it by
// key: every record must be there once, with its own bytes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "bench/command_line.h"
#include "bench/generator.h"
#include "bench/host_string.h"
#include "bench/record.h"
#include "kdx/kdxeng32.h"

namespace kdx::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int16_t kKeyLength = 10;
constexpr int16_t kGroupSize = 8192;
constexpr int16_t kSharedUpdate = 3;
constexpr int16_t kAddRaw = 0x4001;
constexpr int16_t kNextRaw = 0x4002;

struct Options {
  std::vector<int> writers{1, 2, 4};
  uint32_t puts = 20000;
  int runs = 3;
  std::filesystem::path dir = "/dev/shm/kdx-writers";
  uint64_t seed = 20261222;
};

struct RunResult {
  double seconds = 0;             // from the release of the writers to the last one's end
  std::vector<double> latencies;  // milliseconds, one per put, of every writer
  std::string error;              // empty when every put and the check went through
};

Options Parse(int argc, char** argv) {
  Options options;
  CLI::App app("Several programs putting records into one dataset in shared-update mode.",
               "kdx_writers");
  app.add_option("--writers", options.writers, "Numbers of writers, comma-separated")
      ->delimiter(',')
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  app.add_option("--puts", options.puts, "Puts of every run, shared out among the writers")
      ->check(CLI::Range(uint32_t{100}, std::numeric_limits<uint32_t>::max()))
      ->capture_default_str();
  app.add_option("--runs", options.runs, "Runs of every number of writers")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--dir", options.dir, "Folder of the datasets")->capture_default_str();
  app.add_option("--seed", options.seed, "Seed of the records")->capture_default_str();
  ParseCommandLine(app, argc, argv);
  return options;
}

std::string Failure(const char* call, int16_t status) {
  return std::string(call) + " returned " + std::to_string(status);
}

std::string Create(const std::string& name) {
  HostString n(name), descriptor(kDescriptor);
  const int16_t initial_groups = 1, fifth = 0;
  const int16_t status =
      KdxCreate(n.ptr(), &kKeyLength, &kGroupSize, &initial_groups, &fifth, descriptor.ptr());
  return status == KST_OK ? "" : Failure("KdxCreate", status);
}

std::string Open(const std::string& name, int16_t mode, int32_t* handle) {
  HostString n(name);
  const int16_t key_cache = 1;
  const int16_t status = KdxOpen(n.ptr(), &key_cache, &mode, handle);
  return status == KST_OK ? "" : Failure("KdxOpen", status);
}

// One writer's life in its child process: its latencies go to `out`, one per line; the exit code
// is 0 when every put went through.
[[noreturn]] void Writer(const Options& options, const std::string& name,
                         const std::vector<uint32_t>& order, int index, int count, int go,
                         const std::filesystem::path& out) {
  int32_t handle = 0;
  std::string error = Open(name, kSharedUpdate, &handle);
  const Generator generator(options.seed);
  std::vector<double> latencies;
  Record record;
  std::string raw;
  char start = 0;
  if (error.empty() && ::read(go, &start, 1) != 1) error = "no start signal";
  for (size_t i = index; error.empty() && i < order.size(); i += count) {
    generator.Make(order[i], generator.HomeCity(order[i]), &record);
    EncodeRaw(record, &raw);
    HostString key(record.key), data(raw);
    int16_t mode = kAddRaw;
    const Clock::time_point before = Clock::now();
    const int16_t status = KdxPut(&handle, key.ptr(), data.ptr(), &mode);
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    if (status != KST_OK) error = Failure("KdxPut", status) + " for " + record.key;
  }
  if (handle != 0 && KdxClose(&handle) != KST_OK && error.empty()) error = "KdxClose failed";
  std::ofstream file(out);
  for (double latency : latencies) file << latency << '\n';
  file.close();  // _Exit runs no destructor, so nothing would flush what is still buffered
  if (!error.empty()) std::cerr << "writer " << index << ": " << error << "\n";
  std::_Exit(error.empty() && file ? 0 : 1);
}

// Every record once, in key order, with the bytes it was put with.
std::string Check(const Options& options, const std::string& name,
                  const std::vector<uint32_t>& order) {
  std::vector<uint32_t> ids = order;
  std::sort(ids.begin(), ids.end());  // keys ascend with the id
  int32_t handle = 0;
  if (std::string error = Open(name, 1, &handle); !error.empty()) return error;
  const Generator generator(options.seed);
  std::string error;
  const int16_t primary = 0;
  if (KdxBOF(&handle, &primary) != KST_OK) error = "KdxBOF failed";
  HostString primary_key, data;
  HSTR no_key = 0;
  Record record;
  std::string raw;
  for (size_t i = 0; error.empty() && i <= ids.size(); ++i) {
    const int16_t mode = kNextRaw;
    const int16_t status =
        KdxGet(&handle, &primary, &mode, &no_key, nullptr, primary_key.ptr(), data.ptr());
    if (i == ids.size()) {
      if (status != KST_NOT_FOUND) error = "more records than were put";
      break;
    }
    if (status != KST_OK) {
      error = Failure("KdxGet", status) + " at record " + std::to_string(i);
      break;
    }
    generator.Make(ids[i], generator.HomeCity(ids[i]), &record);
    EncodeRaw(record, &raw);
    // A reused host string may be longer than the record it holds now.
    if (primary_key.view() != record.key || !data.view().starts_with(raw)) {
      error = "record " + record.key + " is not as it was put";
    }
  }
  if (KdxClose(&handle) != KST_OK && error.empty()) error = "KdxClose failed";
  return error;
}

RunResult Run(const Options& options, int count, int run) {
  RunResult result;
  const std::filesystem::path dir = options.dir / (std::to_string(count) + "-writers");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "ADDR").string();
  const std::vector<uint32_t> order = Shuffled(options.puts, options.seed + run);
  if (result.error = Create(name); !result.error.empty()) return result;
  int go[2];
  if (::pipe(go) != 0) {
    result.error = "no pipe";
    return result;
  }
  std::cout.flush();
  std::vector<pid_t> writers;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      Writer(options, name, order, i, count, go[0], dir / ("latencies" + std::to_string(i)));
    }
    if (pid > 0) writers.push_back(pid);
  }
  ::close(go[0]);
  // Every writer has opened the dataset before any starts: the opens are not measured.
  ::usleep(200000);
  const Clock::time_point start = Clock::now();
  const std::string signals(count, 'g');
  if (::write(go[1], signals.data(), signals.size()) != static_cast<ssize_t>(signals.size())) {
    result.error = "could not start the writers";
  }
  ::close(go[1]);
  for (pid_t pid : writers) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      result.error = "a writer failed";
    }
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (writers.size() != static_cast<size_t>(count)) result.error = "fork failed";
  for (int i = 0; i < count; ++i) {
    std::ifstream file(dir / ("latencies" + std::to_string(i)));
    for (double latency; file >> latency;) result.latencies.push_back(latency);
  }
  if (result.error.empty()) result.error = Check(options, name, order);
  std::filesystem::remove_all(dir);
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The value below which `share` of the sorted values lie.
double Quantile(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(share * sorted.size()))];
}

int Main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::cout << "Shared-update mode (3), group size 8192, " << options.puts
            << " raw puts in random key order shared out among the writers; median of "
            << options.runs << " runs:\n\n"
            << "| writers | puts a second, all together | p50 ms | p99 ms | max ms |\n"
            << "|---:|---:|---:|---:|---:|\n";
  for (int count : options.writers) {
    std::vector<double> rates, p50, p99, worst;
    for (int run = 1; run <= options.runs; ++run) {
      RunResult result = Run(options, count, run);
      if (!result.error.empty()) {
        std::cerr << count << " writers, run " << run << ": " << result.error << "\n";
        return 1;
      }
      std::sort(result.latencies.begin(), result.latencies.end());
      rates.push_back(options.puts / result.seconds);
      p50.push_back(Quantile(result.latencies, 0.50));
      p99.push_back(Quantile(result.latencies, 0.99));
      worst.push_back(result.latencies.back());
      std::cerr << count << " writers, run " << run << ": " << static_cast<int>(rates.back())
                << " puts/s, p99 " << p99.back() << " ms\n";
    }
    char line[160];
    std::snprintf(line, sizeof line, "| %d | %.0f | %.3f | %.3f | %.1f |\n", count, Median(rates),
                  Median(p50), Median(p99), Median(worst));
    std::cout << line;
  }
  return 0;
}

}  // namespace
}  // namespace kdx::bench

int main(int argc, char** argv) {
  return kdx::bench::Main(argc, argv);
}
