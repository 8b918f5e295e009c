// kdx_bench: runs the workloads on our engine and its peers and prints the tables in Markdown.
//
//   kdx_bench [--records N] [--runs R] [--dir DIR] [--engines ID,ID,...] [--seed S]
//
// Each run of each engine is a child process; the engines take turns within every round of
// runs, starting one further along each round, so that drift of a shared machine spreads over
// all of them instead of favouring the one that ran first.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "bench/child.h"
#include "bench/command_line.h"
#include "bench/engine.h"
#include "bench/report.h"

namespace kdx::bench {
namespace {

struct Options {
  WorkloadConfig config{100000, 20261222};
  int runs = 3;
  std::filesystem::path dir = "/dev/shm/kdx-bench";
  std::vector<Variant> variants = Variants();
};

// The variants named, in the order named.
std::vector<Variant> Chosen(const std::vector<std::string>& ids) {
  std::vector<Variant> chosen;
  for (const std::string& id : ids) {
    for (const Variant& v : Variants()) {
      if (v.id == id) chosen.push_back(v);
    }
  }
  return chosen;
}

Options Parse(int argc, char** argv) {
  Options options;
  std::vector<std::string> known;
  for (const Variant& v : Variants()) known.push_back(v.id);
  std::vector<std::string> ids;
  CLI::App app("Runs the workloads on our engine and its peers; prints the tables in Markdown.",
               "kdx_bench");
  app.add_option("--records", options.config.records, "Records of every run")
      ->check(CLI::Range(uint32_t{100}, std::numeric_limits<uint32_t>::max()))
      ->capture_default_str();
  app.add_option("--runs", options.runs, "Runs of every engine")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--dir", options.dir, "Folder of the engines' files")->capture_default_str();
  app.add_option("--seed", options.config.seed, "Seed of the records")->capture_default_str();
  app.add_option("--engines", ids, "Engines to run, comma-separated (default: all)")
      ->delimiter(',')
      ->check(CLI::IsMember(known));
  ParseCommandLine(app, argc, argv);
  if (!ids.empty()) options.variants = Chosen(ids);
  return options;
}

int Main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  Results results(options.variants);
  const size_t count = options.variants.size();
  for (int run = 1; run <= options.runs; ++run) {
    for (size_t turn = 0; turn < count; ++turn) {
      const Variant& variant = options.variants[(turn + run - 1) % count];
      const auto start = std::chrono::steady_clock::now();
      const ChildResult result = RunInChild(variant, options.dir / variant.id, options.config);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::cerr << "run " << run << "/" << options.runs << "  " << variant.label << ": "
                << static_cast<int>(seconds) << " s"
                << (result.error.empty() ? "" : "  stopped: " + result.error) << "\n";
      results.Add(variant, run, result);
    }
  }
  std::cout << results.Markdown();
  return 0;
}

}  // namespace
}  // namespace kdx::bench

int main(int argc, char** argv) {
  return kdx::bench::Main(argc, argv);
}
