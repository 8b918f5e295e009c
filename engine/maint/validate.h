// Validation: every group of a dataset's data file read and checked, the findings as a report.
#ifndef KDX_ENGINE_MAINT_VALIDATE_H_
#define KDX_ENGINE_MAINT_VALIDATE_H_

#include <string>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"

KDX_NAMESPACE_BEGIN

// Internal codes of the 16-bit walk that stops before the end of the file: the last group
// examined could not be positioned (14) or read in full (1).
inline constexpr int16_t kLastGroupSeekFailed = 14;
inline constexpr int16_t kLastGroupShort = 1;

// Opens the dataset named `name` for reading (16-bit: shared reading), walks its groups and
// fills `report`. Writes nothing to the dataset's files.
//
// Returns the open's or attach's failure (no report then), KST_OUT_OF_MEMORY, or, with the
// report: KST_OK; in the 16-bit build KST_INTERUPTED after a cancel and, when the walk stops
// before the end of the file, the last group's status (14, 1 or its check's code).
Status ValidateDataset(std::string_view name, std::string* report);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_MAINT_VALIDATE_H_
