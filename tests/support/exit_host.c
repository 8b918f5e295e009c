/* A host that loads a library with dlopen, uses it and ends with exit() without dlclose, as a
 * script or plug-in host does. The library's unload then runs inside the process's exit.
 *
 *   exit_host engine <library> <dataset>   creates and opens the dataset, writes the note
 *                                          "EXIT" = "written", leaves the dataset open
 *   exit_host strkit <library>             calls US_TRIM
 *
 * Exit status 0 after exit(0); 2 to 5 when a step before it failed. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "kdx/hostrt.h"

typedef int16_t (*CreateCall)(const HSTR*, const int16_t*, const int16_t*, const int16_t*,
                              const int16_t*, const HSTR*);
typedef int16_t (*OpenCall)(const HSTR*, const int16_t*, const int16_t*, void*);
typedef int16_t (*NoteCall)(const void*, const HSTR*, const HSTR*);
typedef HSTR (*TrimCall)(const HSTR*);

static HSTR Text(const char* text) {
  return HostStrAlloc(text, (uint32_t)strlen(text));
}

/* The export by its 32-bit name, else by its 16-bit one. */
static void* Find(void* library, const char* name32, const char* name16) {
  void* found = dlsym(library, name32);
  return found != NULL ? found : dlsym(library, name16);
}

static int UseEngine(void* library, const char* dataset) {
  CreateCall create = (CreateCall)Find(library, "KdxCreate", "KDXCREATE");
  OpenCall open = (OpenCall)Find(library, "KdxOpen", "KDXOPEN");
  NoteCall write_note = (NoteCall)Find(library, "KdxWriteNote", "KDXWRITENOTE");
  if (create == NULL || open == NULL || write_note == NULL) return 3;
  const HSTR name = Text(dataset), descriptor = Text("$");
  const int16_t key_length = 10, group_size = 1024, groups = 1, zero = 0, exclusive = 1;
  if (create(&name, &key_length, &group_size, &groups, &zero, &descriptor) != 0) return 4;
  int32_t handle = 0; /* wide enough for either build's handle */
  if (open(&name, &zero, &exclusive, &handle) != 0) return 4;
  const HSTR note = Text("EXIT"), value = Text("written");
  if (write_note(&handle, &note, &value) != 0) return 5;
  return 0;
}

static int UseStrkit(void* library) {
  TrimCall trim = (TrimCall)dlsym(library, "US_TRIM");
  if (trim == NULL) return 3;
  const HSTR text = Text("  a  b  ");
  const HSTR trimmed = trim(&text);
  return HostStrLen(trimmed) == 3 ? 0 : 4;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) return 2;
  int failed = 2;
  if (strcmp(argv[1], "engine") == 0 && argc == 4) failed = UseEngine(library, argv[3]);
  if (strcmp(argv[1], "strkit") == 0) failed = UseStrkit(library);
  if (failed != 0) return failed;
  exit(0);
}
