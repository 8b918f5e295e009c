// What an open dataset keeps for its records: the field table with its key slots and the
// named-lock table.
#ifndef KDX_ENGINE_RECORD_RECORD_CONTEXT_H_
#define KDX_ENGINE_RECORD_RECORD_CONTEXT_H_

#include "engine/base/build.h"
#include "engine/record/field_table.h"
#include "engine/record/named_locks.h"
#include "engine/storage/storage_context.h"

KDX_NAMESPACE_BEGIN

struct RecordContext : StorageContext {
  FieldTable fields;
  bool fields_installed = false;
  NamedLockTable named_locks;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_RECORD_CONTEXT_H_
