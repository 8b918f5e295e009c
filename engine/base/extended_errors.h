// The 16-bit build's extended errors: the number a failed open, attach or create leaves for
// ExtendedErrorValue, saying which step failed. Hosts read these numbers; they never change.
// "+" marks a base to which the platform error or the probe level is added.
#ifndef KDX_ENGINE_BASE_EXTENDED_ERRORS_H_
#define KDX_ENGINE_BASE_EXTENDED_ERRORS_H_

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

inline constexpr int kExtendedLockFileOpen = 4;      // the lock file refused the mode's sharing
inline constexpr int kExtendedVolumeUnknown = 5;     // the dataset's volume cannot be queried
inline constexpr int kExtendedNoDataFile = 6;        // an attach ended without the data file
inline constexpr int kExtendedNoMapFile = 7;         // an attach ended without the map file
inline constexpr int kExtendedLockFileCreate = 8;    // no lock file, and none can be made
inline constexpr int kExtendedMapLockBusy = 95;      // the map lock stayed held by others
inline constexpr int kExtendedJournalHot = 96;       // a hot journal this open cannot roll back
inline constexpr int kExtendedJournalDamaged = 97;   // the journal beside the dataset is damaged
inline constexpr int kExtendedLockingRefused = 100;  // + probe level: no usable locking
inline constexpr int kExtendedFullPath = 201;        // the name has no full path
inline constexpr int kExtendedDataFileOpen = 202;    // the data file would not open
inline constexpr int kExtendedMapFileReopen = 203;   // the map file would not open again
inline constexpr int kExtendedDataFileCreate = 300;  // + platform error
inline constexpr int kExtendedMapFileCreate = 400;   // + platform error
inline constexpr int kExtendedMapFileOpen = 9000;    // + platform error

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_BASE_EXTENDED_ERRORS_H_
