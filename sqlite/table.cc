/*
 * Maps columns to key indexes, lends engine handles to cursors and makes the counted reads. A
 * handle given back stays open for the next borrower, and another is opened only when none is
 * free. Failures leave their text in the table's SQLite error slot.
 */
#include "sqlite/table.h"

namespace kdx::sql {

int Table::KeyIndexOf(int column) const {
  if (column == 0) return 0;
  // With three fields, columns 1 to 3 are looked up in fields[0] to fields[2]; column 4, the raw
  // record, gets -1.
  if (column < 1 || column > static_cast<int>(fields.size())) return -1;
  return fields[static_cast<size_t>(column) - 1].keyed ? column : -1;
}

uint32_t Table::KeyLengthOf(int key_index) const {
  if (key_index == 0) return static_cast<uint32_t>(key_length);
  return fields[static_cast<size_t>(key_index) - 1].key_length;
}

Handle* Table::Lend() {
  for (Lease& lease : handles) {
    if (!lease.lent) {
      lease.lent = true;
      return lease.handle.get();
    }
  }
  Lease lease;
  const int16_t status = Handle::Open(args.path, args.shared_update, &lease.handle);
  if (status != KST_OK) {
    Fail("cannot open the dataset once more for another cursor", status);
    return nullptr;
  }
  lease.lent = true;
  handles.push_back(std::move(lease));
  // The pointer stays good when the vector grows, since that moves the unique_ptr and not the
  // Handle.
  return handles.back().handle.get();
}

void Table::Return(const Handle* handle) {
  for (Lease& lease : handles) {
    if (lease.handle.get() == handle) lease.lent = false;
  }
}

int16_t Table::Get(Handle* handle, int16_t key_index, int16_t mode, HostText* key_in,
                   HostText* key_out, HostText* primary_out, HostText* data) {
  ++state->reads;
  return KdxGet(handle->id(), &key_index, &mode, key_in->variable(), key_out->variable(),
                primary_out->variable(), data->variable());
}

void Table::Fail(const std::string& what, int16_t status) {
  std::string message = "kestrel: " + args.path + ": " + what;
  if (status != KST_OK) message += " (" + StatusText(status) + ")";
  // SQLite frees this message itself, so it must come from sqlite3_mprintf; an earlier one is
  // released first.
  sqlite3_free(base.zErrMsg);
  base.zErrMsg = sqlite3_mprintf("%s", message.c_str());
}

}  // namespace kdx::sql
