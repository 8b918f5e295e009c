// SQLite's interface as a loadable extension sees it: every call goes through the routines the
// loading program hands to the entry point (module.cc keeps them).
#ifndef KDX_SQLITE_SQLITE_API_H_
#define KDX_SQLITE_SQLITE_API_H_

#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT3

#endif  // KDX_SQLITE_SQLITE_API_H_
