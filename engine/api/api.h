// The engine's calls as the host sees them, one function per export, shared by both builds'
// export tables (the 16-bit names and handle type differ only at the export layer). Each takes
// the host's references unchanged and answers every input, null pointers included, with a
// status; none lets an exception escape.
#ifndef KDX_ENGINE_API_API_H_
#define KDX_ENGINE_API_API_H_

#include <cstdint>

#include "engine/base/build.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

namespace api {

int16_t Create(const HSTR* name, const int16_t* key_length, const int16_t* group_size,
               const int16_t* initial_groups, const int16_t* fifth_value, const HSTR* descriptor);
int16_t Kill(const HSTR* name);
int16_t Open(const HSTR* name, const int16_t* key_cache, const int16_t* open_mode,
             HostHandle* handle);
int16_t Close(const HostHandle* handle);
int16_t Get(const HostHandle* handle, const int16_t* key_index, const int16_t* mode, HSTR* key_in,
            HSTR* key_out, HSTR* primary_out, void* data);
int16_t Put(const HostHandle* handle, const HSTR* key, void* data, const int16_t* mode);
int16_t Delete(const HostHandle* handle, const HSTR* key);
int16_t Bof(const HostHandle* handle, const int16_t* key_index);
int16_t Eof(const HostHandle* handle, const int16_t* key_index);
int16_t WriteNote(const HostHandle* handle, const HSTR* name, const HSTR* value);
int16_t ReadNote(const HostHandle* handle, const HSTR* name, HSTR* value);
int16_t Flush(const HostHandle* handle);
int16_t Info(const HostHandle* handle, void* info_record);
HSTR ReturnCode(const int16_t* code);
int16_t Encode(void* structure, const HSTR* format, HSTR* record);
int16_t Decode(const HSTR* record, const HSTR* format, void* structure);
int16_t Lock(const HostHandle* handle, const HSTR* name);
int16_t Unlock(const HostHandle* handle, const HSTR* name);
int32_t Hash(const HostHandle* handle, const HSTR* name);
int16_t FetchField(const HostHandle* handle, const HSTR* format, const HSTR* record,
                   const int16_t* field_number, const HSTR* type, void* value);
int16_t StoreField(const HostHandle* handle, const HSTR* format, HSTR* record,
                   const int16_t* field_number, const HSTR* type, void* value);
int16_t MovePtr(const HostHandle* handle, const int16_t* key_index, const int32_t* count,
                const int16_t* no_yield);
int16_t Cancel(const HostHandle* handle);
int16_t Fix(const HSTR* name, const int16_t* mode);
int16_t Val(const HSTR* name, HSTR* report, const int16_t* mode);

// 16-bit build only.
int16_t ExtendedError(const HostHandle* handle, int16_t* extended);
// The 16-bit entries reached by ordinal alone: the library-wide extended error (a negative
// `set` reads it, any other value sets it), and the registry operations for the calling task.
int16_t ExtendedErrorValue(const int16_t* set);
int16_t RegisterDataset(const HostHandle* handle);
int16_t UnregisterDataset(const HostHandle* handle);
int16_t IsDatasetRegistered(const HostHandle* handle);
int16_t CloseAllDatasets();
// The 16-bit exit procedure: closes what the calling task left open.
int16_t ExitProcedure(const int16_t* parameter);
// The 16-bit lock entries reached by ordinal alone: one byte of a file locked or unlocked (the
// platform error, 0 on success), and the lock at an offset of a dataset's lock file taken or
// released (a status; offset 0 is the map lock).
int16_t LockByteEntry(const int16_t* file, const int32_t* offset, const int16_t* unlock);
int16_t TakeLockEntry(const HostHandle* handle, const int32_t* offset);
int16_t ReleaseLockEntry(const HostHandle* handle, const int32_t* offset);

}  // namespace api

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_API_API_H_
