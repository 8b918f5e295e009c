// A dataset made by the tool (`kdx load --create`, `kdx repair --rebuild-header`): what it is
// made of, checked in words before anything is created, and removed again when the work it was
// made for fails before it kept anything.
#ifndef KDX_TOOLS_KDX_NEW_DATASET_H_
#define KDX_TOOLS_KDX_NEW_DATASET_H_

#include <cstdint>
#include <string>

#include "tools/kdx/dataset.h"
#include "tools/kdx/fields.h"

namespace kdx::tool {

// The default group size: 8192 bytes gives a ceiling of about 134 MB of data file; an input
// larger than kLargeInput gets the largest group size instead.
inline constexpr int kDefaultGroupSize = 8192;
inline constexpr int kLargeInputGroupSize = 32768;
inline constexpr uint64_t kLargeInput = 48ull << 20;

struct NewDatasetSpec {
  std::string descriptor;
  int key_length = 0;
  int group_size = 0;  // 0: kDefaultGroupSize
  int initial_groups = 1;
  bool no_first_keys = false;
};

// The fields of the spec's descriptor. Throws a ToolError (kExitUsage) naming the option and
// what is wrong: a missing descriptor or key length, or a descriptor the engine would refuse
// (where and why).
FieldList CheckSpec(const NewDatasetSpec& spec);

// Creates the dataset `name` (KdxCreate). A folder that is missing or not writable, or a dataset
// that exists, is said in words before the engine is asked. Throws a ToolError.
void CreateDataset(const std::string& name, const NewDatasetSpec& spec);

// Removes the four files of a dataset this run created, unless Keep() was called: a failed
// first load leaves no dataset behind, so the corrected run can create it again.
class CreatedDataset {
 public:
  explicit CreatedDataset(DatasetFiles files) : files_(std::move(files)) {}
  ~CreatedDataset();
  CreatedDataset(const CreatedDataset&) = delete;
  CreatedDataset& operator=(const CreatedDataset&) = delete;

  void Keep() { kept_ = true; }

 private:
  DatasetFiles files_;
  bool kept_ = false;
};

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_NEW_DATASET_H_
