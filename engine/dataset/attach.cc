/*
 * Brings a dataset context to a usable state or empties it. Attach goes through the group buffer,
 * the files and the group map in turn and acquires only what is absent. A failed step notes its
 * cause and the work goes on; the test after the last step decides the result.
 */
#include "engine/dataset/attach.h"

#include "engine/base/extended_errors.h"
#include "engine/base/library.h"
#include "engine/files/file_access.h"
#include "engine/storage/group_layer.h"

KDX_NAMESPACE_BEGIN

namespace {

void SeekEndAndClose(platform::FileHandle* file) {
  if (*file == platform::kNoFile) return;
  (void)Seek(*file, 0, platform::Origin::kEnd);
  (void)CloseFile(*file);
  *file = platform::kNoFile;
}

}  // namespace

bool Attach(DatasetContext* c) {
  if (c == nullptr || c->self != c) return false;
  // The last failure wins: a data file that cannot be opened sets KST_DOS_ERROR, but a group map
  // that then cannot be read leaves KST_BAD_FILE.
  int16_t cause = 0;
  if (!c->group && !c->group.Allocate(c->header.group_size == 0 ? 1 : c->header.group_size)) {
    cause = KST_OUT_OF_MEMORY;
  }
  if (c->data_file == platform::kNoFile &&
      OpenExisting(c->data_name, c->mode_byte, &c->data_file) != platform::kErrNone) {
    cause = KST_DOS_ERROR;
    SetExtendedError(kExtendedDataFileOpen);
  }
  if (c->first_key_file == platform::kNoFile && !c->first_key_name.empty() &&
      OpenExisting(c->first_key_name, c->mode_byte, &c->first_key_file) != platform::kErrNone) {
    c->first_key_name.clear();  // the dataset goes on without a first-key file
  }
  if (c->map_file == platform::kNoFile && !c->map_name.empty() &&
      OpenExisting(c->map_name, c->mode_byte, &c->map_file) != platform::kErrNone) {
    cause = KST_DOS_ERROR;
    SetExtendedError(kExtendedMapFileReopen);
  }
  // Must follow the reopening of the map file, from which the group map is read.
  if (c->group_map.empty() && c->map_file != platform::kNoFile) {
    try {
      if (!ReadGroupMap(*c).ok()) cause = KST_BAD_FILE;
    } catch (const std::bad_alloc&) {
      cause = KST_OUT_OF_MEMORY;
    }
  }
  if (c->group && c->data_file != platform::kNoFile && c->map_file != platform::kNoFile &&
      !c->group_map.empty()) {
    return true;
  }

  if (c->data_file == platform::kNoFile) SetExtendedError(kExtendedNoDataFile);
  if (c->map_file == platform::kNoFile) SetExtendedError(kExtendedNoMapFile);
  // Drops also what was present before this call, so the next Attach must acquire it again.
  c->group.reset();
  c->current_group = 0;
  SeekEndAndClose(&c->data_file);
  SeekEndAndClose(&c->first_key_file);
  SeekEndAndClose(&c->map_file);
  c->group_map.clear();
  // An absent map file with an empty map_name fails no step above, so cause can still be 0 here.
  c->last_group_error = cause != 0 ? cause : kAttachFailed;
  return false;
}

KDX_NAMESPACE_END
