// An open dataset: opened by name through the C interface, closed when it goes out of scope.
#ifndef KDX_TOOLS_KDX_DATASET_H_
#define KDX_TOOLS_KDX_DATASET_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kdx/kdxeng32.h"
#include "tools/kdx/fields.h"

namespace kdx::tool {

// The files of a dataset name, as the engine derives them: the name made absolute, its
// extension replaced, its last component upper-cased ("orders.2024" -> ".../ORDERS.ISD").
struct DatasetFiles {
  std::string data;
  std::string map;
  std::string first_keys;
  std::string lock;
};
DatasetFiles FilesOf(std::string_view name);

enum class Access {
  kRead,   // open mode 0: others may only read; with `shared`, mode 2
  kUpdate  // open mode 1: exclusive; with `shared`, mode 3
};

// The dataset's files must be there before a call that names only a status when they are not:
// a missing data or map file throws a ToolError (kExitFile) with the system's reason.
void RequireFiles(const DatasetFiles& files);

// Put modes of KdxPut, as `kdx load --mode` and `kdx put --mode` name them.
enum class PutMode : int16_t { kPut = 0, kAdd = 1, kReplace = 2 };
inline constexpr int16_t kRawRecord = 0x4000;

class Dataset {
 public:
  // Throws a ToolError naming the data file and the status.
  Dataset(const std::string& name, Access access, bool shared);
  ~Dataset();
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  // Closes and reports a failure (a changed group or header that cannot be written).
  void Close();

  const int32_t* handle() const { return &handle_; }
  const std::string& name() const { return name_; }
  const DatasetFiles& files() const { return files_; }
  const KdxInfoRecord32& info() const { return info_; }
  std::string_view descriptor() const { return descriptor_; }
  const FieldList& fields() const { return fields_; }

  // A put's failure that is not about the record: the status in words, naming the data file.
  // A dataset at the format's ceiling of groups says so and what to do instead of "disk full".
  [[noreturn]] void FailPut(const std::string& what, int16_t status) const;

  // KdxPut of raw record bytes, KdxDelete: the status.
  [[nodiscard]] int16_t Put(std::string_view key, std::string_view record, PutMode mode);
  [[nodiscard]] int16_t Delete(std::string_view key);

  // Checks a key index for the dataset's keys: 0 or a keyed field's number. Throws a ToolError
  // (kExitUsage) otherwise.
  void CheckKeyIndex(int key_index) const;

 private:
  void ReadInfo();

  std::string name_;
  DatasetFiles files_;
  int32_t handle_ = 0;
  KdxInfoRecord32 info_ = {};
  std::string descriptor_;
  FieldList fields_;
};

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_DATASET_H_
