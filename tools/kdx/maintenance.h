// What check and repair share around KdxVal and KdxFix, which work on a dataset's files by
// name and run the host's message pump between groups: the pump drives the progress bar and
// turns Ctrl-C into the calls' own cancel request (a second call with mode -1).
#ifndef KDX_TOOLS_KDX_MAINTENANCE_H_
#define KDX_TOOLS_KDX_MAINTENANCE_H_

#include <cstdint>
#include <string>

#include "tools/kdx/dataset.h"
#include "tools/kdx/progress.h"

namespace kdx::tool {

enum class Maintenance { kValidate, kRepair };

class MaintenancePump {
 public:
  MaintenancePump(Maintenance kind, const std::string& name, bool quiet);
  ~MaintenancePump();
  MaintenancePump(const MaintenancePump&) = delete;
  MaintenancePump& operator=(const MaintenancePump&) = delete;

  bool cancelled() const { return cancelled_; }

 private:
  static int Step(void* self);

  Maintenance kind_;
  std::string name_;
  Progress progress_;
  uint64_t steps_ = 0;
  bool cancelled_ = false;
};

// The whole groups of the data file, by its length and the header's group size; 0 when either
// cannot be read.
uint64_t GroupsInDataFile(const DatasetFiles& files);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_MAINTENANCE_H_
