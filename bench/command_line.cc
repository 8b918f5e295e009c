/*
 * Lets CLI11 parse the arguments and folds its exit codes into 0 or 2.
 */
#include "bench/command_line.h"

#include <cstdlib>

namespace kdx::bench {

void ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for --help too, and app.exit returns 0 for it.
    std::exit(app.exit(e) == 0 ? 0 : 2);
  }
}

}  // namespace kdx::bench
