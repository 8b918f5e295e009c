#include "tools/kdx/maintenance.h"

#include <sys/stat.h>

#include <cerrno>

#include "kdx/kdxeng32.h"
#include "tools/kdx/dataset_header.h"
#include "tools/kdx/host_string.h"
#include "tools/kdx/interrupt.h"
#include "tools/kdx/tool_error.h"

namespace kdx::tool {

namespace {
constexpr int16_t kCancel = -1;
}

uint64_t GroupsInDataFile(const DatasetFiles& files) {
  const auto header = ReadDatasetHeader(files.map);
  struct stat info;
  // A group size of 0 must not reach the division; the 0 returned means an unknown total to
  // Progress.
  if (!header || header->group_size == 0 || ::stat(files.data.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size) / header->group_size;
}

MaintenancePump::MaintenancePump(Maintenance kind, const std::string& name, bool quiet)
    : kind_(kind), name_(name), progress_("groups", GroupsInDataFile(FilesOf(name)), quiet) {
  CatchInterrupts();
  HostSetMessagePump(&MaintenancePump::Step, this);
}

MaintenancePump::~MaintenancePump() {
  // The host must drop the pointer to this object before its members are destroyed.
  HostSetMessagePump(nullptr, nullptr);
}

int MaintenancePump::Step(void* self) {
  auto* pump = static_cast<MaintenancePump*>(self);
  // Both calls pump before each group whose number is not a multiple of 5.
  ++pump->steps_;
  // Four steps stand for five groups: step 7 comes before group 8, and 7 * 5 / 4 gives 8.
  pump->progress_.Update(pump->steps_ * 5 / 4);
  if (InterruptRequested() && !pump->cancelled_) {
    // Set before the nested call, so a pump run from inside it cannot request the cancel again.
    pump->cancelled_ = true;
    HostString name(pump->name_);
    if (pump->kind_ == Maintenance::kValidate) {
      HostString unused;
      (void)KdxVal(name.variable(), unused.variable(), &kCancel);
    } else {
      (void)KdxFix(name.variable(), &kCancel);
    }
  }
  return 0;
}

}  // namespace kdx::tool
