// One consistency check of a dataset, for every test that damages, faults or crashes one.
//
// It reads the files directly (header, group map, groups, entries in key order, piece chains,
// counts, first-key records, secondary entries against their records' values), then asks the
// engine (every record found by a seek and read whole, every key walked both ways). Every loop is
// bounded by what the files hold, so a damaged dataset ends in findings, never in a hang.
// Compiled into each build's tests.
#ifndef KDX_TESTS_SUPPORT_DATASET_CHECKER_H_
#define KDX_TESTS_SUPPORT_DATASET_CHECKER_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/api/api.h"

namespace kdx::test {

enum class Finding : uint8_t {
  kFiles,      // a file is too short, the header or the map is unusable
  kGroup,      // a group image fails its check
  kOrder,      // entries out of key order, or a key twice
  kChain,      // a record's pieces incomplete or out of order
  kCount,      // a header count differs from what the files hold
  kFirstKey,   // a first-key record differs from its group's first entry
  kSecondary,  // a secondary entry without its record's value, or a value without its entry
  kSeek,       // a seek did not return the record the files hold
  kWalk,       // a walk did not return the keys the files hold, in order, then end
};

struct Fault {
  Finding kind;
  std::string key;  // the primary key text it concerns; empty for the dataset as a whole
  std::string what;
  int16_t status = 0;  // for a seek or a walk: what the engine answered
};

struct DatasetCheck {
  std::vector<Fault> faults;
  // Primary key text -> record bytes, for every record whose pieces the files hold whole.
  std::map<std::string, std::string> records;

  [[nodiscard]] bool sound() const { return faults.empty(); }
  // Sound but for findings about `keys` and the header's counts: what a failed call may leave
  // without a journal.
  [[nodiscard]] bool SoundExceptFor(const std::set<std::string>& keys) const;
  // One line per finding.
  [[nodiscard]] std::string Report() const;
};

// REQUIRES: the library is loaded and `handle` is open (any mode) on a dataset whose files hold
// all its changes (just opened, or flushed). Writes nothing; moves the key slots' positions.
DatasetCheck CheckDataset(HostHandle handle);

}  // namespace kdx::test

#endif  // KDX_TESTS_SUPPORT_DATASET_CHECKER_H_
