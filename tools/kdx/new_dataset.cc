#include "tools/kdx/new_dataset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "tools/kdx/descriptor_check.h"
#include "tools/kdx/host_string.h"
#include "tools/kdx/tool_error.h"

namespace kdx::tool {

FieldList CheckSpec(const NewDatasetSpec& spec) {
  if (spec.descriptor.empty() || spec.key_length == 0) {
    throw ToolError(kExitUsage, "a new dataset needs --descriptor and --key-length");
  }
  const std::string problem = DescriptorProblem(spec.descriptor, spec.key_length);
  auto fields = FieldList::Parse(spec.descriptor);
  if (!problem.empty() || !fields) {
    throw ToolError(kExitUsage, "--descriptor \"" + spec.descriptor +
                                    "\": " + (problem.empty() ? "not a descriptor" : problem));
  }
  return std::move(*fields);
}

void CreateDataset(const std::string& name, const NewDatasetSpec& spec) {
  const DatasetFiles files = FilesOf(name);
  const std::string folder = std::filesystem::path(files.data).parent_path().string();
  if (::access(folder.c_str(), W_OK) != 0) FailSystem(folder, "cannot create the dataset", errno);
  struct stat info;
  if (::stat(files.data.c_str(), &info) == 0 || ::stat(files.map.c_str(), &info) == 0) {
    throw ToolError(kExitEngine, files.data +
                                     ": cannot create: the dataset exists already "
                                     "(KST_ALREADY_EXISTS); load into it without --create");
  }
  HostString host_name(name);
  HostString descriptor(spec.descriptor);
  const int16_t key_length = static_cast<int16_t>(spec.key_length);
  // The group size travels as a 16-bit signed value: 32768 is passed as -32768.
  const int size = spec.group_size == 0 ? kDefaultGroupSize : spec.group_size;
  const int16_t group_size = static_cast<int16_t>(static_cast<uint16_t>(size));
  const int16_t initial_groups = static_cast<int16_t>(spec.initial_groups);
  const int16_t flags = spec.no_first_keys ? 1 : 0;
  const int16_t status = KdxCreate(host_name.variable(), &key_length, &group_size, &initial_groups,
                                   &flags, descriptor.variable());
  if (status != KST_OK) FailStatus(files.data, "cannot create", status);
}

CreatedDataset::~CreatedDataset() {
  if (kept_) return;
  for (const std::string* file : {&files_.data, &files_.map, &files_.first_keys, &files_.lock}) {
    (void)std::remove(file->c_str());
  }
}

}  // namespace kdx::tool
