// The benchmarks' command lines, read with CLI11 as the kdx tool's are.
#ifndef KDX_BENCH_COMMAND_LINE_H_
#define KDX_BENCH_COMMAND_LINE_H_

#include <CLI/CLI.hpp>

namespace kdx::bench {

// Reads argv into the options bound to `app`. Ends the program: with status 0 after --help, with
// status 2 and the usage after anything it cannot read.
void ParseCommandLine(CLI::App& app, int argc, char** argv);

}  // namespace kdx::bench

#endif  // KDX_BENCH_COMMAND_LINE_H_
