// kdx_bench: runs the workloads on our engine and its peers and prints the tables in Markdown.
//
//   kdx_bench [--records N] [--runs R] [--dir DIR] [--engines ID,ID,...] [--seed S]
//
// Each run of each engine is a child process; the engines take turns within every round of
// runs, starting one further along each round, so that drift of a shared machine spreads over
// all of them instead of favouring the one that ran first.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child.h"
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

[[noreturn]] void Usage(const std::string& complaint) {
  std::cerr << complaint
            << "\nusage: kdx_bench [--records N] [--runs R] [--dir DIR] [--seed S] [--engines ";
  for (const Variant& v : Variants()) std::cerr << v.id << (&v == &Variants().back() ? "" : ",");
  std::cerr << "]\n";
  std::exit(2);
}

std::vector<Variant> Chosen(const std::string& list) {
  std::vector<Variant> chosen;
  std::istringstream ids(list);
  for (std::string id; std::getline(ids, id, ',');) {
    bool known = false;
    for (const Variant& v : Variants()) {
      if (v.id == id) {
        chosen.push_back(v);
        known = true;
      }
    }
    if (!known) Usage("no engine " + id);
  }
  return chosen;
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) Usage("missing value for " + flag);
    const std::string value = argv[++i];
    if (flag == "--records") {
      options.config.records = static_cast<uint32_t>(std::stoul(value));
    } else if (flag == "--runs") {
      options.runs = std::stoi(value);
    } else if (flag == "--dir") {
      options.dir = value;
    } else if (flag == "--seed") {
      options.config.seed = std::stoull(value);
    } else if (flag == "--engines") {
      options.variants = Chosen(value);
    } else {
      Usage("unknown option " + flag);
    }
  }
  if (options.config.records < 100 || options.runs < 1)
    Usage("need at least 100 records and one run");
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
