/* Host runtime: the services a host program gives the libraries it loads.
 *
 * One instance per process, shared by the host and every library. Host strings stand in for the
 * host's own string variables: byte strings reached through 32-bit references that carry a
 * generation, so a freed, stale or forged reference is recognised as invalid and never
 * dereferenced. Host memory blocks have known bounds, which is how a library bounds a host
 * structure. The message pump stands in for the window message queue. */
#ifndef KDX_HOSTRT_H
#define KDX_HOSTRT_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KDX_HOSTRT_API __attribute__((visibility("default")))
#else
#define KDX_HOSTRT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A host string reference; 0 is "no string". */
typedef uint32_t HSTR;

/* A new string of `length` bytes copied from `bytes` (zero-filled when `bytes` is null), with a
 * terminating zero after them. Returns 0 when memory runs out. */
KDX_HOSTRT_API HSTR HostStrAlloc(const void* bytes, uint32_t length);
/* Length in bytes; 0 for no string or an invalid reference. */
KDX_HOSTRT_API uint32_t HostStrLen(HSTR s);
/* The bytes (length + 1 with the terminating zero); null for no string or an invalid
 * reference. Valid until the string is freed. */
KDX_HOSTRT_API char* HostStrData(HSTR s);
/* Frees the string; no effect on 0 or an invalid reference. */
KDX_HOSTRT_API void HostStrFree(HSTR s);
/* 1 when `s` refers to a live string, else 0 (also for 0). */
KDX_HOSTRT_API int HostStrIsValid(HSTR s);

/* A host memory block of `size` bytes, zero-filled, whose bounds HostBlockQuery reports. Null
 * when memory runs out. */
KDX_HOSTRT_API void* HostBlockAlloc(size_t size);
/* Frees a block from HostBlockAlloc; no effect on null or any other address. */
KDX_HOSTRT_API void HostBlockFree(void* block);
/* The base and size of the block that contains `address`: a block from HostBlockAlloc, or else
 * the mapped region of the process that contains it. Returns 1 when found, 0 when the address
 * is not mapped. */
KDX_HOSTRT_API int HostBlockQuery(const void* address, const void** base, size_t* size);

/* Registers the host's event step: handles at most one pending event per call. Null removes it. */
KDX_HOSTRT_API void HostSetMessagePump(int (*step)(void* user), void* user);
/* Runs one step of the registered pump and returns its result; 0 when no pump is set. */
KDX_HOSTRT_API int HostPumpMessage(void);

/* The calling thread, which the 16-bit conventions call a task. Never 0. */
KDX_HOSTRT_API uint32_t HostCurrentTask(void);

#ifdef __cplusplus
}
#endif

#endif /* KDX_HOSTRT_H */
