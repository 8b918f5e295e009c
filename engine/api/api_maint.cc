// The maintenance calls, KdxVal and KdxFix: they name a dataset by its file name rather than by
// a handle, and a second call with mode -1, made from the events they dispatch, stops them.
#include "engine/api/api.h"
#include "engine/api/host_args.h"
#include "engine/api/shield.h"
#include "engine/files/file_names.h"
#include "engine/maint/long_call.h"
#include "engine/maint/repair.h"
#include "engine/maint/validate.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr int16_t kCancelMode = -1;
constexpr int16_t kWithoutFirstKeys = 1;
// KdxFix's choice for a damaged journal, added to the mode (docs/journal.md).
constexpr int16_t kRollBackWholeRecords = 0x100;
constexpr int16_t kLeaveAsCrashLeft = 0x200;

// Only a mode above 0 carries a choice: the negative ones keep their old meaning.
DamagedJournalChoice JournalChoiceOf(int16_t mode) {
  if (mode <= 0) return DamagedJournalChoice::kRefuse;
  if ((mode & kRollBackWholeRecords) != 0) return DamagedJournalChoice::kRollBackWholeRecords;
  if ((mode & kLeaveAsCrashLeft) != 0) return DamagedJournalChoice::kLeave;
  return DamagedJournalChoice::kRefuse;
}

Status Validate(const HSTR* name, HSTR* report, const int16_t* mode) {
  if (mode == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  if (*mode == kCancelMode) {
    RequestValidationCancel();
    return kOk;
  }
  if (kBuild16 && ValidationRunning()) return Status(KST_BUSY);
  if (report == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  std::optional<std::string_view> text;
  if (Status s = ReadInput(name, &text); !s.ok()) return s;
  if (!text || text->empty() || text->size() > kMaxNameLength) return Status(KST_DOS_ERROR);

  ValidationRun run;
  std::string findings;
  Status s = ValidateDataset(*text, &findings);
  if (!findings.empty()) s.Keep(AssignString(report, findings));
  return s;
}

Status Repair(const HSTR* name, const int16_t* mode) {
  if (mode == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
  if (*mode == kCancelMode) {
    RequestRepairCancel();
    return kOk;
  }
  const int16_t choice_bits = kRollBackWholeRecords | kLeaveAsCrashLeft;
  if (*mode > 0 && (*mode & choice_bits) == choice_bits) return Status(KST_BAD_PARAMETER_VALUE);
  std::optional<std::string_view> text;
  if (Status s = ReadInput(name, &text); !s.ok()) return s;
  const int first_keys = *mode > 0 ? *mode & ~choice_bits : *mode;
  return RepairDataset(text, first_keys != kWithoutFirstKeys, JournalChoiceOf(*mode));
}

}  // namespace

namespace api {

int16_t Fix(const HSTR* name, const int16_t* mode) {
  return Shield([&] { return Repair(name, mode); });
}

int16_t Val(const HSTR* name, HSTR* report, const int16_t* mode) {
  return Shield([&] { return Validate(name, report, mode); });
}

}  // namespace api

KDX_NAMESPACE_END
