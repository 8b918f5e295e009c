// Dataset removal. The lock file goes last, so a dataset whose data file is gone but whose lock
// file remains can be killed again.
#include "engine/dataset/kill.h"

#include <new>

#include "engine/base/library.h"
#include "engine/files/file_access.h"
#include "engine/files/file_names.h"
#include "engine/files/scoped_file.h"
#include "engine/lock/lock_file.h"

KDX_NAMESPACE_BEGIN

namespace {

bool IsMissing(WinError error) {
  return error == platform::kErrFileNotFound || error == platform::kErrPathNotFound;
}

// The 16-bit build counts a missing file as a failed deletion. The 32-bit build accepts a
// missing file but, unlike the original rule, not a file that exists and stays.
Status DeleteMember(const std::string& name) {
  const WinError error = DeleteFile(name);
  if (error == platform::kErrNone) return kOk;
  if (!kBuild16 && IsMissing(error)) return kOk;
  return Status(KST_DOS_ERROR);
}

Status KillFiles(std::string_view name) {
  DatasetNames names;
  Status s = DeriveNames(name, &names);
  if (!s.ok()) return s;

  ScopedFile lock;
  bool created_lock = false;
  if (!FileExists(names.lock) && CreateExclusive(names.lock, lock.out()) == platform::kErrNone) {
    lock.Reset();
    created_lock = true;
  }
  if (ProbeLevel(ProbeLocking(names.lock)) == kProbeUnusable) {
    if (created_lock) (void)DeleteFile(names.lock);
    return Status(KST_ACCESS_DENIED);
  }
  if (OpenExisting(names.lock, kReadExclusive, lock.out()) != platform::kErrNone) {
    return Status(KST_ACCESS_DENIED);
  }
  s = DeleteMember(names.data);
  s.Keep(DeleteMember(names.first_key));
  s.Keep(DeleteMember(names.map));
  if (FileExists(names.journal)) s.Keep(DeleteMember(names.journal));
  lock.Reset();
  (void)DeleteFile(names.lock);
  return s;
}

}  // namespace

Status KillDataset(std::optional<std::string_view> name) {
  if (!name || name->empty() || name->size() > kMaxNameLength) return Status(KST_DOS_ERROR);
  Library().last_error = platform::kErrNone;
  Status s;
  try {
    s = KillFiles(*name);
  } catch (const std::bad_alloc&) {
    s = Status(KST_OUT_OF_MEMORY);
  }
  if (!s.ok() && Library().last_error == platform::kErrTooManyOpenFiles) {
    return Status(KST_OUT_OF_FILE_HANDLES);
  }
  return s;
}

KDX_NAMESPACE_END
