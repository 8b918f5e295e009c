/*
 * Derives a dataset's file names from the name given, opens it through KdxOpen and loads its
 * information and field list before the constructor returns. When the open fails, the status is
 * matched against one cause after another, and the order of those tests decides which message the
 * user sees. Put and Delete return the engine's status as it is; FailPut turns a put's status into
 * an error. A handle_ of 0 means nothing is open, which Close and the destructor rely on.
 */
#include "tools/kdx/dataset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "tools/kdx/damaged_journal.h"
#include "tools/kdx/dataset_header.h"
#include "tools/kdx/host_string.h"
#include "tools/kdx/tool_error.h"

namespace kdx::tool {

namespace {

constexpr int16_t kLargestKeyCache = 1;

// Statuses of an open that come from the map file's contents: its header or its group map.
bool MapDamage(int16_t status) {
  return status == KST_BAD_FILE || status == 1014;
}

// Statuses of an open's check of the first group against the first-key file.
bool FirstGroupDamage(int16_t status) {
  return status == KST_DATA_VALIDITY_CHECK || (status >= 1001 && status <= 1006) ||
         (status >= 2001 && status <= 2005);
}

// About the 16,380 groups a dataset can hold; a split that needs more is refused as a full disk.
constexpr uint32_t kNearCeiling = 16000;
// At this group size FailPut stops advising a larger one and suggests splitting the records.
constexpr int kLargestGroupSize = 32768;

}  // namespace

// The data file is tested first, so a name with neither file is reported as no dataset, not as one
// that lost its map.
void RequireFiles(const DatasetFiles& files) {
  struct stat info;
  if (::stat(files.data.c_str(), &info) != 0) {
    FailSystem(files.data, errno == ENOENT ? "no such dataset" : "cannot reach the dataset", errno);
  }
  if (::stat(files.map.c_str(), &info) != 0) {
    FailSystem(files.map,
               "the dataset's map file is missing (kdx repair --rebuild-header writes a new one)",
               errno);
  }
}

// The path is made normal as text, without asking the file system, and only the last extension
// goes: in /srv, "in/../orders.old.txt" gives /srv/ORDERS.OLD.ISD. Folder names keep their case.
DatasetFiles FilesOf(std::string_view name) {
  std::filesystem::path path = std::filesystem::absolute(std::string(name)).lexically_normal();
  std::string last = path.filename().string();
  const size_t dot = last.rfind('.');
  if (dot != std::string::npos) last.erase(dot);
  // toupper is undefined for negative values, which a plain char above 127 may be; hence the cast
  // to unsigned char.
  for (char& c : last) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string base = (path.parent_path() / last).string();
  return {base + ".ISD", base + ".ISM", base + ".ISF", base + ".ISL"};
}

Dataset::Dataset(const std::string& name, Access access, bool shared)
    : name_(name), files_(FilesOf(name)) {
  const int16_t mode = static_cast<int16_t>((access == Access::kUpdate ? 1 : 0) + (shared ? 2 : 0));
  const int16_t cache = kLargestKeyCache;
  HostString host_name(name);
  const int16_t status = KdxOpen(host_name.variable(), &cache, &mode, &handle_);
  if (status != KST_OK) {
    handle_ = 0;
    // Either status may stand for a missing file. RequireFiles throws the system's reason if so;
    // when both files are there it returns and the status is explained below.
    if (status == KST_DOS_ERROR || status == KST_ACCESS_DENIED) RequireFiles(files_);
    // The journal is judged before the header is read.
    ExplainDamagedJournal(files_, status);
    // KST_BAD_FILE gets this far only when no journal with contents was found, so the map is what
    // remains to blame.
    if (MapDamage(status)) {
      throw ToolError(kExitEngine, files_.map + ": the map file is damaged (" + StatusName(status) +
                                       "); kdx check describes the data file, kdx repair "
                                       "rebuilds the map from it (--rebuild-header when "
                                       "the header is lost)");
    }
    if (FirstGroupDamage(status)) {
      throw ToolError(kExitEngine, files_.data + ": the first group does not match " +
                                       files_.first_keys + " or fails its check (" +
                                       StatusName(status) +
                                       "); kdx check describes the groups, kdx repair rebuilds "
                                       "the first keys");
    }
    if (status == KST_ACCESS_DENIED) {
      throw ToolError(kExitEngine, files_.data +
                                       ": cannot open the dataset: KST_ACCESS_DENIED (another "
                                       "program has it open in a conflicting mode, or the "
                                       "folder is not writable)");
    }
    FailStatus(files_.data, "cannot open the dataset", status);
  }
  // The handle is open from here on, so an error in these steps must close it on the way out.
  // ReadInfo comes first because it fills descriptor_, which Parse reads. The close's own status
  // is dropped in favour of the first error.
  try {
    ReadInfo();
    auto fields = FieldList::Parse(descriptor_);
    if (!fields) {
      throw ToolError(kExitEngine, files_.data + ": the stored descriptor \"" + descriptor_ +
                                       "\" cannot be read");
    }
    fields_ = std::move(*fields);
  } catch (...) {
    (void)KdxClose(&handle_);  // no destructor runs for an object that was never made
    throw;
  }
}

// A failure to close is lost here, since a destructor must not throw. Call Close() after changes
// to learn whether they were written.
Dataset::~Dataset() {
  if (handle_ != 0) (void)KdxClose(&handle_);
}

void Dataset::Close() {
  if (handle_ == 0) return;
  const int16_t status = KdxClose(&handle_);
  // Cleared before FailStatus throws, so the destructor does not close the same handle again; a
  // second Close() returns at once.
  handle_ = 0;
  if (status != KST_OK) FailStatus(files_.data, "cannot close the dataset", status);
}

void Dataset::ReadInfo() {
  info_.descriptor = 0;
  const int16_t status = KdxInfo(&handle_, &info_);
  // The string is adopted before the status is tested, so it is freed even when FailStatus throws.
  // info_.descriptor is then set to 0, because the string dies with this method and info() would
  // otherwise hand out a stale reference.
  HostString descriptor = HostString::Adopt(info_.descriptor);
  info_.descriptor = 0;
  if (status != KST_OK) FailStatus(files_.data, "cannot read the dataset's information", status);
  descriptor_ = std::string(descriptor.view());
}

void Dataset::FailPut(const std::string& what, int16_t status) const {
  if (status == KST_DISK_FULL) {
    const auto header = ReadDatasetHeader(files_.map);
    // Spare groups count too: 15,990 in use and 12 spare make 16,002, which passes 16,000 and is
    // reported as a full dataset. With an unreadable header or a smaller sum the plain status is
    // reported.
    if (header && header->groups_in_use + header->spare_groups >= kNearCeiling) {
      std::string advice = files_.data + ": " + what +
                           ": the dataset is full: " + std::to_string(header->groups_in_use) +
                           " groups of " + std::to_string(header->group_size) +
                           " bytes, and the format holds about 16,380 groups";
      advice += header->group_size < kLargestGroupSize
                    ? "; create it anew with a larger group size (kdx load --create "
                      "--group-size 32768) and load a dump of it"
                    : "; split the records over more than one dataset";
      throw ToolError(kExitEngine, advice);
    }
  }
  FailStatus(files_.data, what, status);
}

int16_t Dataset::Put(std::string_view key, std::string_view record, PutMode mode) {
  HostString host_key(key);
  HostString host_record(record);
  // The raw flag is added to the mode's own value: kReplace gives 0x4002.
  const int16_t put_mode = static_cast<int16_t>(static_cast<int16_t>(mode) | kRawRecord);
  return KdxPut(&handle_, host_key.variable(), host_record.variable(), &put_mode);
}

int16_t Dataset::Delete(std::string_view key) {
  HostString host_key(key);
  return KdxDelete(&handle_, host_key.variable());
}

void Dataset::CheckKeyIndex(int key_index) const {
  if (key_index == 0) return;
  // Fields are numbered from 1, so the range is tested before the subscript. For the descriptor
  // "%X20$", 2 is accepted and 1 refused, as field 1 has no key.
  if (key_index > 0 && static_cast<size_t>(key_index) <= fields_.size() &&
      fields_[key_index - 1].keyed) {
    return;
  }
  throw ToolError(kExitUsage, "--key " + std::to_string(key_index) +
                                  ": not a key of this dataset (0 is the primary key; the keyed "
                                  "fields are listed by kdx info)");
}

}  // namespace kdx::tool
