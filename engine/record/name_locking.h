// Taking and releasing named locks of an open dataset: its named-lock table and the byte of its
// lock file at the name's hash. Neither waits: a byte another program holds refuses at once.
#ifndef KDX_ENGINE_RECORD_NAME_LOCKING_H_
#define KDX_ENGINE_RECORD_NAME_LOCKING_H_

#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/record/record_context.h"

KDX_NAMESPACE_BEGIN

// REQUIRES: name.size() <= kMaxLockNameLength (the caller refuses longer names).
// KST_ALREADY_EXISTS: the name is held by this dataset; KST_NO_ROOM: 32 names are held;
// KST_ACCESS_DENIED: another program holds the byte; KST_DOS_ERROR: no locking on the dataset
// (no lock file, or a volume without locks); KST_OUT_OF_MEMORY: no room for the name's copy,
// before anything is taken. Other lock failures as TakeLock translates them. The table is
// unchanged on any failure.
Status TakeNamedLock(RecordContext& c, std::string_view name);

// REQUIRES: as TakeNamedLock. KST_NOT_FOUND when this dataset does not hold the name, even if
// another held name shares its hash (nothing is released then). The byte is unlocked only when
// no held name needs it any more; the unlock's status is the result.
Status ReleaseNamedLock(RecordContext& c, std::string_view name);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_NAME_LOCKING_H_
