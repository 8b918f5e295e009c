/* The C side of bench/python_load_scan.py: N records put through the C interface into a new
 * dataset in exclusive mode, then every record read back in primary key order, decoded into
 * the host structure. Prints the two times in seconds. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kdx/kdxeng32.h"

/* "X$*30,$*20,X$*2,$": fixed-width members blank padded, the note a host string at 52. */
typedef struct Address {
  char city[30];
  char street[20];
  char state[2];
  /* 30 + 20 + 2 = 52 is already a multiple of 4, so no padding comes before the reference. */
  HSTR note;
} Address;

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Blanks the whole member first, then copies at most width bytes and no terminator: "City7" in 30
   bytes leaves 25 blanks. */
static void Fill(char* member, size_t width, const char* text) {
  size_t length = strlen(text);
  memset(member, ' ', width);
  memcpy(member, text, length < width ? length : width);
}

static HSTR Text(const char* text) {
  return HostStrAlloc(text, (uint32_t)strlen(text));
}

static int Fail(const char* what, int16_t status) {
  fprintf(stderr, "c_load_scan: %s: status %d\n", what, status);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: c_load_scan DATASET N\n");
    return 2;
  }
  const long n = atol(argv[2]);
  HSTR name = Text(argv[1]), descriptor = Text("X$*30,$*20,X$*2,$");
  const int16_t key_length = 10, group_size = 8192, groups = 1, flags = 0, cache = 1;
  const int16_t exclusive = 1, read = 0, put = 0, next = 0x1002;
  const int16_t primary = 0;
  int16_t status = KdxCreate(&name, &key_length, &group_size, &groups, &flags, &descriptor);
  if (status) return Fail("create", status);

  /* The clock starts after the create and stops after the close, so the load time covers open,
     puts and close. */
  double start = Now();
  int32_t db = 0;
  if ((status = KdxOpen(&name, &cache, &exclusive, &db))) return Fail("open", status);
  Address* record = HostBlockAlloc(sizeof(Address));
  static const char* const kStates[] = {"MA", "TX", "WA", "OR", "CO"};
  char text[64];
  HSTR key = 0;
  for (long i = 0; i < n; ++i) {
    /* Puts the keys out of order: with n = 10, i = 1 gives 9 and i = 2 gives 8. Each key occurs
       once as long as n is not a multiple of the prime 7919. */
    snprintf(text, sizeof text, "%010ld", (i * 7919) % n);
    HostStrFree(key);
    key = Text(text);
    snprintf(text, sizeof text, "City%ld", i % 500);
    Fill(record->city, sizeof record->city, text);
    snprintf(text, sizeof text, "%ld Main St", i);
    Fill(record->street, sizeof record->street, text);
    Fill(record->state, sizeof record->state, kStates[i % 5]);
    snprintf(text, sizeof text, "note %ld", i);
    record->note = Text(text);
    status = KdxPut(&db, &key, record, &put);
    HostStrFree(record->note);
    if (status) return Fail("put", status);
  }
  if ((status = KdxClose(&db))) return Fail("close", status);
  const double load = Now() - start;

  start = Now();
  if ((status = KdxOpen(&name, &cache, &read, &db))) return Fail("open", status);
  HSTR key_out = 0, primary_out = 0;
  long seen = 0, bytes = 0;
  KdxBOF(&db, &primary);
  memset(record, ' ', offsetof(Address, note));
  /* After the load the member still holds the handle freed after the last put; it is zeroed so
     that no get meets it. */
  record->note = 0;
  while ((status = KdxGet(&db, &primary, &next, &key, &key_out, &primary_out, record)) == 0) {
    ++seen;
    bytes += (long)HostStrLen(primary_out) + (long)HostStrLen(record->note) + record->city[0];
    /* Each successful get leaves a note string that this loop frees before the next get overwrites
       the reference. */
    HostStrFree(record->note);
    record->note = 0;
  }
  /* Any nonzero status ends the loop, so a complete scan needs both the not-found status and n
     records counted. */
  if (status != KST_NOT_FOUND || seen != n) return Fail("scan", status);
  KdxClose(&db);
  const double scan = Now() - start;
  printf("%.4f %.4f %ld\n", load, scan, bytes);
  return 0;
}
