/* Getting started with the Kestrel engine: create a dataset, put three records, find one by a
 * secondary key, step through all of them in key order, close. docs/getting-started.md walks
 * through it. */
#include <kdx/kdxeng32.h>
#include <stdio.h>
#include <string.h>

/* The host structure of the descriptor "X$*20,$*12": a name (a secondary key, field 1) and a
 * city, fixed-width and blank padded. */
typedef struct {
  char name[20];
  char city[12];
} Person;

static HSTR Text(const char* text) { return HostStrAlloc(text, (uint32_t)strlen(text)); }

static void Fill(char* member, size_t width, const char* text) {
  memset(member, ' ', width);
  memcpy(member, text, strlen(text));
}

static int Trimmed(const char* member, int width) {
  while (width > 0 && member[width - 1] == ' ') --width;
  return width;
}

int main(void) {
  const char* people[3][3] = {
      {"P1", "Lovelace", "London"}, {"P2", "Hopper", "New York"}, {"P3", "Turing", "Wilmslow"}};
  const int16_t key_length = 8, group_size = 4096, initial_groups = 1, flags = 0;
  const int16_t key_cache = 1, exclusive = 1, put = 0;
  const int16_t primary_key = 0, name_key = 1, seek = 0x1000, next = 0x1002;
  HSTR name = Text("people"), descriptor = Text("X$*20,$*12"), key = 0, found = 0, primary = 0;
  int32_t db = 0;
  Person p;

  KdxKill(&name); /* start afresh */
  if (KdxCreate(&name, &key_length, &group_size, &initial_groups, &flags, &descriptor) ||
      KdxOpen(&name, &key_cache, &exclusive, &db))
    return 1;
  for (int i = 0; i < 3; ++i) {
    Fill(p.name, sizeof p.name, people[i][1]);
    Fill(p.city, sizeof p.city, people[i][2]);
    HostStrFree(key);
    key = Text(people[i][0]);
    if (KdxPut(&db, &key, &p, &put)) return 1;
  }

  HostStrFree(key);
  key = Text("hopper"); /* keys compare without letter case */
  if (KdxGet(&db, &name_key, &seek, &key, &found, &primary, &p) == KST_OK)
    printf("%s is %s, in %.*s\n", HostStrData(key), HostStrData(primary),
           Trimmed(p.city, sizeof p.city), p.city);

  KdxBOF(&db, &primary_key);
  while (KdxGet(&db, &primary_key, &next, &key, &found, &primary, &p) == KST_OK)
    printf("%s %.*s, %.*s\n", HostStrData(primary), Trimmed(p.name, sizeof p.name), p.name,
           Trimmed(p.city, sizeof p.city), p.city);

  HostStrFree(name);
  HostStrFree(descriptor);
  HostStrFree(key);
  HostStrFree(found);
  HostStrFree(primary);
  return KdxClose(&db) == KST_OK ? 0 : 1;
}
