// Dataset creation:
//  1. Check the arguments (the 16-bit build first and more strictly).
//  2. Derive the names; refuse an existing data file; make sure the lock file exists.
//  3. Settle the group size and check the free space.
//  4. Write the data file's empty groups, the first-key file's empty records, and the map file's
//     header and map; a failure stops at once.
//  5. Open the new dataset exclusively, define its descriptor and close it.
// Any failure removes every file the call made, so that a retry does not meet
// KST_ALREADY_EXISTS; a lock file that was there before stays.
#include "engine/dataset/create.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/base/extended_errors.h"
#include "engine/base/library.h"
#include "engine/base/little_endian.h"
#include "engine/dataset/close.h"
#include "engine/dataset/datasets.h"
#include "engine/dataset/open.h"
#include "engine/files/file_access.h"
#include "engine/files/file_names.h"
#include "engine/files/header.h"
#include "engine/files/scoped_file.h"
#include "engine/record/descriptor.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr uint16_t kDefaultGroupSize = 2048;
constexpr uint16_t kEmptyGroupUsed = 10;  // an empty group's used-bytes field
constexpr uint16_t kMaxGrowth16 = 16386;
constexpr size_t kTrialAllocation16 = 65500;
constexpr size_t kMaxDescriptorLength = 250;

// The files this call made, in the order made.
using MadeFiles = std::vector<std::string>;

// Creates the file (never through a link) and notes it as made by this call; `must_be_new`
// refuses one that exists.
WinError CreateMade(const std::string& name, FileHandle* file, MadeFiles* made,
                    bool must_be_new = false) {
  const WinError error = must_be_new ? CreateExclusive(name, file) : CreateNew(name, file);
  if (error == platform::kErrNone) made->push_back(name);
  return error;
}

struct Plan {
  uint16_t key_length;
  uint16_t group_size;
  uint16_t groups;
  uint16_t fifth;
};

Status CheckArguments(const CreateRequest& r, Plan* plan) {
  if (r.key_length < 1 || r.key_length > kMaxKeySize) return Status(KST_BAD_PARAMETER_VALUE);
  plan->key_length = static_cast<uint16_t>(r.key_length);
  plan->group_size = static_cast<uint16_t>(r.group_size);
  plan->groups = static_cast<uint16_t>(r.initial_groups);
  plan->fifth = static_cast<uint16_t>(r.fifth_value);
  if (plan->groups == 0) plan->groups = 1;
  // A map larger than a 16-bit size could never be loaded again.
  if (plan->groups > kMaxInitialGroups) return Status(KST_BAD_PARAMETER_VALUE);
  if constexpr (kBuild16) {
    if (plan->group_size != 0 &&
        (plan->group_size < kMinGroupSize || plan->group_size > kMaxGroupSize)) {
      return Status(KST_BAD_PARAMETER_VALUE);
    }
    if (plan->fifth == 0) plan->fifth = 1;
    if (plan->fifth > kMaxGrowth16) return Status(KST_BAD_PARAMETER_VALUE);
  }
  if (!r.name) return Status(KST_DOS_ERROR);
  if (r.name->size() > kMaxNameLength) return Status(KST_DOS_ERROR);
  if constexpr (kBuild16) {
    std::unique_ptr<std::byte[]> trial(new (std::nothrow) std::byte[kTrialAllocation16]);
    if (!trial) return Status(KST_OUT_OF_MEMORY);
  }
  return kOk;
}

uint16_t SettleGroupSize(uint16_t requested, const std::string& data_name) {
  if (requested != 0) return requested;
  const uint32_t cluster = ClusterSize(data_name);
  return cluster >= 2048 && cluster <= kMaxGroupSize ? static_cast<uint16_t>(cluster)
                                                     : kDefaultGroupSize;
}

uint64_t SpaceNeeded(const Plan& p) {
  const uint64_t groups = p.groups;
  if constexpr (kBuild16) {
    return (groups + p.fifth + 5) * p.group_size + (p.key_length + 4ull) * groups;
  } else {
    return groups * (p.group_size + p.key_length + 4ull) + 6ull * p.group_size;
  }
}

// Writes `count` copies of `record`, as many per call as a transfer holds.
Status WriteRecords(FileHandle file, const std::vector<uint8_t>& record, uint32_t count) {
  const size_t per_call = std::max<size_t>(1, 0xFFF0 / std::max<size_t>(record.size(), 1));
  std::vector<uint8_t> batch;
  batch.reserve(std::min<size_t>(per_call, count) * record.size());
  for (size_t i = 0; i < std::min<size_t>(per_call, count); ++i) {
    batch.insert(batch.end(), record.begin(), record.end());
  }
  while (count > 0) {
    const uint32_t now = std::min<uint32_t>(count, static_cast<uint32_t>(per_call));
    const auto bytes = static_cast<uint16_t>(now * record.size());
    if (const Status s = Written(WriteFile(file, batch.data(), bytes), bytes); !s.ok()) return s;
    count -= now;
  }
  return kOk;
}

Status WriteFileSet(const DatasetNames& names, const Plan& plan, const Header& header,
                    MadeFiles* made) {
  ScopedFile data;
  WinError error = CreateMade(names.data, data.out(), made);
  if (error != platform::kErrNone) {
    SetExtendedError(kExtendedDataFileCreate + static_cast<int>(error));
    return Status(KST_DOS_ERROR);
  }

  const bool first_key_file = kBuild16 || (plan.fifth & 1) == 0;
  if (first_key_file) {
    ScopedFile first_key;
    if (CreateMade(names.first_key, first_key.out(), made) != platform::kErrNone) {
      return Status(KST_DOS_ERROR);
    }
    // Every build checks these writes: an unwritten record would be reported as a success.
    Status s = WriteRecords(first_key.get(), std::vector<uint8_t>(header.key_size, 0), plan.groups);
    if (!s.ok()) return s;
  }

  std::vector<uint8_t> group(plan.group_size, 0);
  if (group.size() >= 4) le::Put16(group.data() + 2, kEmptyGroupUsed);
  for (uint32_t i = 0; i < plan.groups; ++i) {
    if (!WriteFile(data.get(), group.data(), plan.group_size).Whole(plan.group_size)) {
      return Status(KST_DISK_FULL);
    }
  }

  ScopedFile map;
  error = CreateMade(names.map, map.out(), made);
  if (error != platform::kErrNone) {
    SetExtendedError(kExtendedMapFileCreate + static_cast<int>(error));
    return Status(KST_DOS_ERROR);
  }
  HeaderBytes bytes;
  EncodeHeader(header, &bytes);
  if (!WriteFile(map.get(), bytes.data(), kHeaderSize).Whole(kHeaderSize)) {
    return Status(KST_DISK_FULL);
  }
  std::vector<uint8_t> entries(size_t{plan.groups} * 4, 0);
  le::Put32(entries.data(), 1);  // map index 1 is physical group 1
  const auto map_bytes = static_cast<uint16_t>(entries.size());
  if (!WriteFile(map.get(), entries.data(), map_bytes).Whole(map_bytes))
    return Status(KST_DISK_FULL);
  return kOk;
}

Status CreateFiles(std::string_view name, Plan plan, MadeFiles* made) {
  DatasetNames names;
  Status s = DeriveNames(name, &names);
  if (!s.ok()) return s;
  if constexpr (kBuild16) {
    platform::VolumeInfo volume;
    if (Env().QueryVolume(names.data, &volume) != platform::kErrNone) {
      SetExtendedError(kExtendedVolumeUnknown);
      return Status(KST_ACCESS_DENIED);
    }
  }
  if (FileExists(names.data)) return Status(KST_ALREADY_EXISTS);
  // A journal left beside files that are gone would be rolled back over the new dataset.
  if (FileExists(names.journal) && DeleteFile(names.journal) != platform::kErrNone) {
    return Status(KST_DOS_ERROR);
  }

  ScopedFile lock;
  if (!FileExists(names.lock) &&
      CreateMade(names.lock, lock.out(), made, true) != platform::kErrNone) {
    return Status(KST_DOS_ERROR);
  }
  lock.Reset();
  if (OpenExisting(names.lock, kReadShareAll, lock.out()) != platform::kErrNone) {
    return Status(KST_DOS_ERROR);
  }
  lock.Reset();

  plan.group_size = SettleGroupSize(plan.group_size, names.data);
  if (FreeSpace(names.data) < SpaceNeeded(plan)) return Status(KST_DISK_FULL);
  const uint16_t flags = plan.fifth;
  return WriteFileSet(names, plan, NewHeader(plan.group_size, plan.key_length, plan.groups, flags),
                      made);
}

Status DefineNewDataset(const CreateRequest& request) {
  HostHandle handle = 0;
  DatasetContext* context = nullptr;
  Status s =
      OpenContext({*request.name, kOpenExclusive, false, static_cast<uint16_t>(request.key_length)},
                  &handle, &context);
  if (!s.ok()) return s;
  const Status defined = request.descriptor.size() > kMaxDescriptorLength
                             ? Status(KST_BAD_FORMAT)
                             : DefineDescriptor(*context, request.descriptor);
  const Status closed = CloseContext(*context);
  FreeDataset(handle);
  return defined.ok() ? closed : defined;
}

void RemoveMadeFiles(const MadeFiles& made) {
  for (const std::string& name : made) (void)DeleteFile(name);
}

}  // namespace

Status CreateDataset(const CreateRequest& request) {
  Plan plan{};
  Status s = CheckArguments(request, &plan);
  if (!s.ok()) return s;
  Library().last_error = platform::kErrNone;
  MadeFiles made;
  try {
    made.reserve(4);  // lock, data, first-key and map file
    s = CreateFiles(*request.name, plan, &made);
  } catch (const std::bad_alloc&) {
    s = Status(KST_OUT_OF_MEMORY);
  }
  if (!s.ok() && Library().last_error == platform::kErrTooManyOpenFiles) {
    s = Status(KST_OUT_OF_FILE_HANDLES);
  }
  if (s.ok()) s = DefineNewDataset(request);
  if (!s.ok()) RemoveMadeFiles(made);
  return s;
}

KDX_NAMESPACE_END
