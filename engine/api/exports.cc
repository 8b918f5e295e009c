// The exported C interface: each export hands the host's references to its call unchanged.
#include "engine/api/api.h"
#include "engine/api/export_names.h"

using kdx::HostHandle;
namespace api = kdx::api;

extern "C" {

int16_t KDX_EXPORT(KdxCreate, KDXCREATE)(const HSTR* name, const int16_t* keyLength,
                                         const int16_t* groupSize, const int16_t* initialGroups,
                                         const int16_t* fifthValue, const HSTR* descriptor) {
  return api::Create(name, keyLength, groupSize, initialGroups, fifthValue, descriptor);
}
int16_t KDX_EXPORT(KdxKill, KDXKILL)(const HSTR* name) {
  return api::Kill(name);
}
int16_t KDX_EXPORT(KdxOpen, KDXOPEN)(const HSTR* name, const int16_t* keyCache,
                                     const int16_t* openMode, HostHandle* handle) {
  return api::Open(name, keyCache, openMode, handle);
}
int16_t KDX_EXPORT(KdxClose, KDXCLOSE)(const HostHandle* handle) {
  return api::Close(handle);
}
int16_t KDX_EXPORT(KdxGet, KDXGET)(const HostHandle* handle, const int16_t* keyIndex,
                                   const int16_t* mode, HSTR* keyIn, HSTR* keyOut, HSTR* primaryOut,
                                   void* data) {
  return api::Get(handle, keyIndex, mode, keyIn, keyOut, primaryOut, data);
}
int16_t KDX_EXPORT(KdxPut, KDXPUT)(const HostHandle* handle, const HSTR* key, void* data,
                                   const int16_t* mode) {
  return api::Put(handle, key, data, mode);
}
int16_t KDX_EXPORT(KdxDelete, KDXDELETE)(const HostHandle* handle, const HSTR* key) {
  return api::Delete(handle, key);
}
int16_t KDX_EXPORT(KdxBOF, KDXBOF)(const HostHandle* handle, const int16_t* keyIndex) {
  return api::Bof(handle, keyIndex);
}
int16_t KDX_EXPORT(KdxEOF, KDXEOF)(const HostHandle* handle, const int16_t* keyIndex) {
  return api::Eof(handle, keyIndex);
}
int16_t KDX_EXPORT(KdxWriteNote, KDXWRITENOTE)(const HostHandle* handle, const HSTR* name,
                                               const HSTR* value) {
  return api::WriteNote(handle, name, value);
}
int16_t KDX_EXPORT(KdxReadNote, KDXREADNOTE)(const HostHandle* handle, const HSTR* name,
                                             HSTR* value) {
  return api::ReadNote(handle, name, value);
}
int16_t KDX_EXPORT(KdxFlush, KDXFLUSH)(const HostHandle* handle) {
  return api::Flush(handle);
}
int16_t KDX_EXPORT(KdxInfo, KDXINFO)(const HostHandle* handle, void* infoRecord) {
  return api::Info(handle, infoRecord);
}
HSTR KDX_EXPORT(KdxReturnCode, KDXRETURNCODE)(const int16_t* code) {
  return api::ReturnCode(code);
}
int16_t KDX_EXPORT(KdxEncode, KDXENCODE)(void* structure, const HSTR* format, HSTR* record) {
  return api::Encode(structure, format, record);
}
int16_t KDX_EXPORT(KdxDecode, KDXDECODE)(const HSTR* record, const HSTR* format, void* structure) {
  return api::Decode(record, format, structure);
}
int16_t KDX_EXPORT(KdxLock, KDXLOCK)(const HostHandle* handle, const HSTR* name) {
  return api::Lock(handle, name);
}
int16_t KDX_EXPORT(KdxUnlock, KDXUNLOCK)(const HostHandle* handle, const HSTR* name) {
  return api::Unlock(handle, name);
}
int32_t KDX_EXPORT(KdxHash, KDXHASH)(const HostHandle* handle, const HSTR* name) {
  return api::Hash(handle, name);
}
int16_t KDX_EXPORT(KdxFetchField, KDXFETCHFIELD)(const HostHandle* handle, const HSTR* format,
                                                 const HSTR* record, const int16_t* fieldNumber,
                                                 const HSTR* type, void* value) {
  return api::FetchField(handle, format, record, fieldNumber, type, value);
}
int16_t KDX_EXPORT(KdxStoreField, KDXSTOREFIELD)(const HostHandle* handle, const HSTR* format,
                                                 HSTR* record, const int16_t* fieldNumber,
                                                 const HSTR* type, void* value) {
  return api::StoreField(handle, format, record, fieldNumber, type, value);
}
int16_t KDX_EXPORT(KdxMovePtr, KDXMOVEPTR)(const HostHandle* handle, const int16_t* keyIndex,
                                           const int32_t* count, const int16_t* noYield) {
  return api::MovePtr(handle, keyIndex, count, noYield);
}
int16_t KDX_EXPORT(KdxCancel, KDXCANCEL)(const HostHandle* handle) {
  return api::Cancel(handle);
}
int16_t KDX_EXPORT(KdxFix, KDXFIX)(const HSTR* name, const int16_t* mode) {
  return api::Fix(name, mode);
}
int16_t KDX_EXPORT(KdxVal, KDXVAL)(const HSTR* name, HSTR* report, const int16_t* mode) {
  return api::Val(name, report, mode);
}

#if KDX_BUILD16
int16_t KDXEXTENDEDERROR(const int16_t* handle, int16_t* extended) {
  return api::ExtendedError(handle, extended);
}
#endif

}  // extern "C"
