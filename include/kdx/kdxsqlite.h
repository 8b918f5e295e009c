/* kdxsqlite: the SQLite extension whose virtual table module `kestrel` reads and writes datasets
 * (libkdxsqlite.so; docs/sql.md).
 *
 * SQLite finds the entry point itself when it loads the library (`.load PREFIX/lib/libkdxsqlite`
 * or sqlite3_load_extension). A program linked with -lkdxsqlite may register it for every
 * connection with sqlite3_auto_extension((void (*)(void))sqlite3_kdxsqlite_init). */
#ifndef KDX_KDXSQLITE_H
#define KDX_KDXSQLITE_H

#if defined(__GNUC__)
#define KDX_SQLITE_API __attribute__((visibility("default")))
#else
#define KDX_SQLITE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct sqlite3;
struct sqlite3_api_routines;

/* Registers the module `kestrel` and the function kestrel_reads() (the number of KdxGet calls
 * the connection's kestrel tables made) on the connection `db`. SQLITE_OK; SQLITE_NOMEM; or the
 * registration's failure, with `*error` set to a message from sqlite3_mprintf. */
KDX_SQLITE_API int sqlite3_kdxsqlite_init(struct sqlite3* db, char** error,
                                          const struct sqlite3_api_routines* api);

#ifdef __cplusplus
}
#endif

#endif /* KDX_KDXSQLITE_H */
