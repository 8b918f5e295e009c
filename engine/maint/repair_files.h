// The files of a repair: the dataset held with the share modes of an exclusive open for the
// whole repair, and the new files written under temporary names beside the ones they replace.
#ifndef KDX_ENGINE_MAINT_REPAIR_FILES_H_
#define KDX_ENGINE_MAINT_REPAIR_FILES_H_

#include <optional>
#include <string>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/files/file_names.h"
#include "engine/files/journal_recovery.h"
#include "engine/files/scoped_file.h"

KDX_NAMESPACE_BEGIN

// The repair's own statuses (KdxReturnCode names 1 to 4 otherwise).
inline constexpr int16_t kRepairSeekFailed = 1;
inline constexpr int16_t kRepairReadFailed = 2;
inline constexpr int16_t kRepairFirstKeyWrite = 3;
inline constexpr int16_t kRepairNotCompact = 4;
inline constexpr int16_t kRepairMapEntriesWrite = 92;
inline constexpr int16_t kRepairHeaderWrite = 93;
inline constexpr int16_t kRepairMapCreate = 94;
inline constexpr int16_t kRepairFirstKeyReopen = 95;
inline constexpr int16_t kRepairFirstKeyCreate = 96;
inline constexpr int16_t kRepairDataOpen = 97;
inline constexpr int16_t kRepairNoMemory = 98;
inline constexpr int16_t kRepairMapOpen = 99;

struct HeldDataset {
  DatasetNames names;
  ScopedFile lock;
  ScopedFile map;
  ScopedFile data;
};

// Derives the dataset's names, rolls a hot journal back (or settles a damaged one as `choice`
// says), and opens its lock file (when there is one) and map file as an exclusive open does.
// KST_ACCESS_DENIED when another program holds the dataset; KST_BAD_FILE for a damaged journal
// that `choice` leaves (16-bit extended error 97); 99 when the name is missing or gives no map
// file that opens.
Status HoldMapAndLock(std::optional<std::string_view> name, DamagedJournalChoice choice,
                      HeldDataset* held);
// Opens the data file as an exclusive open does: KST_ACCESS_DENIED when another program holds
// it, 97 when it does not open.
Status HoldData(HeldDataset* held);

// A file written under the name of the file it replaces plus ".TMP." and a random number, made
// new (never through a link planted there, and under a name nobody can guess beforehand);
// removed at the end of the scope unless it was put in place.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string final_name);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  [[nodiscard]] WinError Create();
  [[nodiscard]] WinError ReopenForReading();
  // A failed close keeps the handle, so the file can still be removed.
  [[nodiscard]] WinError Close();
  // Closes the file and gives it the final name, replacing the file that had it.
  [[nodiscard]] WinError PutInPlace();
  [[nodiscard]] FileHandle get() const { return file_.get(); }

 private:
  void Remove();

  std::string final_name_;
  std::string temporary_name_;
  ScopedFile file_;
  bool exists_ = false;
};

// Puts the new first-key file (none when `first_keys` is null) and then the new map file in
// place. The old first-key file is moved aside first and put back when a later step fails, so a
// failure leaves the dataset's files as they were: 96 when the first-key file, 94 when the map
// file could not be put in place.
Status InstallFiles(const DatasetNames& names, ReplacementFile* first_keys, ReplacementFile* map);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_MAINT_REPAIR_FILES_H_
