// Validation:
//  1. Open the dataset for reading, without the map lock, the field table or the first-group
//     check (a bad first group is reported like any other), and attach.
//  2. Walk the groups with a limit that starts at the header's groups in use and grows by one
//     with every group read in full, so the walk reads to the end of the file and stops early
//     only after as many groups as the header counts failed to read in full.
//  3. Check every group read in full; add the summary; close.
#include "engine/maint/validate.h"

#include <string>
#include <vector>

#include "engine/dataset/attach.h"
#include "engine/dataset/close.h"
#include "engine/dataset/datasets.h"
#include "engine/dataset/open.h"
#include "engine/files/file_access.h"
#include "engine/files/file_names.h"
#include "engine/maint/group_check16.h"
#include "engine/maint/long_call.h"
#include "engine/maint/report.h"
#include "engine/storage/group_layer.h"

KDX_NAMESPACE_BEGIN

namespace {

// The context of one validation, closed and freed at the end of the scope. A lock file the open
// had to make goes again, so the validation leaves no file behind (one that another program
// opened meanwhile cannot be deleted and stays).
class OpenedForCheck {
 public:
  OpenedForCheck() = default;
  ~OpenedForCheck() {
    if (context_ != nullptr) {
      (void)CloseContext(*context_);
      FreeDataset(handle_);
    }
    if (!lock_name_.empty()) (void)DeleteFile(lock_name_);
  }
  OpenedForCheck(const OpenedForCheck&) = delete;
  OpenedForCheck& operator=(const OpenedForCheck&) = delete;

  Status Open(std::string_view name) {
    DatasetNames names;
    Status s = DeriveNames(name, &names);
    if (!s.ok()) return s;
    const bool had_lock_file = FileExists(names.lock);
    const OpenRequest request{name, kBuild16 ? kOpenSharedRead : kOpenRead, false, 0, false};
    s = OpenContext(request, &handle_, &context_);
    if (!had_lock_file && FileExists(names.lock)) lock_name_ = names.lock;
    return s;
  }
  DatasetContext& context() { return *context_; }

 private:
  HostHandle handle_ = 0;
  DatasetContext* context_ = nullptr;
  std::string lock_name_;  // made by this open
};

struct WalkEnd {
  bool reached_end = false;
  bool cancelled = false;
  int16_t last_status = 0;
  int64_t found = 0;
};

int CheckImage(DatasetContext& c, const uint8_t* image) {
  if constexpr (kBuild16) return CheckGroup16(image, c.header.group_size);
  return CheckGroup(c, image);
}

WalkEnd Walk(DatasetContext& c, uint8_t* image, ValidationReport* report) {
  const uint16_t size = c.header.group_size;
  WalkEnd end;
  int64_t limit = c.header.groups_in_use;
  for (int64_t n = 1; n <= limit; ++n) {
    DispatchBeforeGroup(n, kBuild16);
    const int64_t offset = (n - 1) * size;
    if (Seek(c.data_file, offset, platform::Origin::kBegin) != platform::kErrNone) {
      report->SeekFailed(n);
      end.last_status = kLastGroupSeekFailed;
    } else {
      const Transferred read = ReadFile(c.data_file, image, size);
      if (read.Whole(size)) {
        ++limit;
        ++end.found;
        end.last_status = static_cast<int16_t>(CheckImage(c, image));
        if (end.last_status != 0) report->BadGroup(n, size, offset, end.last_status);
      } else if (read.error == platform::kErrNone && read.done == 0) {
        report->EndOfFile();
        end.reached_end = true;
        break;
      } else {
        // A failed read brought nothing in, so it finds no group.
        if (read.error == platform::kErrNone) ++end.found;
        report->ReadShort(n);
        end.last_status = kLastGroupShort;
      }
    }
    if (ValidationCancelled()) {
      end.cancelled = true;
      break;
    }
  }
  return end;
}

}  // namespace

Status ValidateDataset(std::string_view name, std::string* text) {
  OpenedForCheck opened;
  Status s = opened.Open(name);
  if (!s.ok()) return s;
  DatasetContext& c = opened.context();

  // Running out of memory throws; the call's frame answers KST_OUT_OF_MEMORY.
  ValidationReport report;
  if (!Attach(&c)) return Status(c.last_group_error);
  std::vector<uint8_t> image(c.header.group_size);

  const WalkEnd end = Walk(c, image.data(), &report);
  report.Finish(c.header.groups_in_use, end.found);
  *text = report.text();
  if constexpr (kBuild16) {
    if (end.cancelled) return Status(KST_INTERUPTED);
    if (!end.reached_end) return Status(end.last_status);
  }
  return kOk;
}

KDX_NAMESPACE_END
