// A writer in one process keeps putting and deleting while a reader in another steps through
// the primary key without the map lock: the reader sees only whole, correct records.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "kdx/kdxeng16.h"
#include "kdx/kdxeng32.h"
#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

using InfoRecord = std::conditional_t<kBuild16, KdxInfoRecord16, KdxInfoRecord32>;

constexpr int kKeys = 120;
constexpr int kRounds = 6;

std::string KeyOf(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "R%04d", i);
  return key;
}

// Every record holds its own key and a body whose length and bytes follow from the key and the
// round that wrote it, so a torn or mixed record cannot pass for a correct one.
std::string Body(const std::string& key, int round) {
  const size_t length = 30 + (key[4] - '0') * 120 + round * 7;
  std::string body(length, '\0');
  for (size_t i = 0; i < length; ++i) body[i] = static_cast<char>('a' + (i + round) % 26);
  return key + ":" + std::to_string(round) + ":" + body;
}

bool BodyIsCorrect(const std::string& key, const std::string& body) {
  for (int round = 0; round <= kRounds; ++round) {
    if (body == Body(key, round)) return true;
  }
  return false;
}

class SharedReadersTest : public CallsTest {};

TEST_F(SharedReadersTest, AReaderSeesOnlyWholeRecordsWhileAnotherProcessWrites) {
  // Groups of 4096 bytes keep every record in one entry, so each read meets one version of it.
  MakeDataset("$,$", 3, 10, 4096);
  for (int i = 0; i < kKeys; ++i) {
    ASSERT_EQ(PutRaw(KeyOf(i), StringRecord({KeyOf(i), Body(KeyOf(i), 0)})), KST_OK);
  }
  const pid_t writer = ::fork();
  if (writer == 0) {
    HostHandle mine = 0;
    bool ok = Open(name_, 3, &mine) == KST_OK;
    for (int round = 1; ok && round <= kRounds; ++round) {
      for (int i = round % 3; i < kKeys; i += 3) {
        HostString k(KeyOf(i)), r(StringRecord({KeyOf(i), Body(KeyOf(i), round)}));
        if (round % 2 == 0 && i % 2 == 0) {
          const int16_t deleted = api::Delete(&mine, k.cptr());
          ok = ok && (deleted == KST_OK || deleted == KST_NOT_FOUND);
        } else {
          ok = ok && api::Put(&mine, k.cptr(), r.ptr(), &kRawPut) == KST_OK;
        }
      }
    }
    ok = ok && api::Close(&mine) == KST_OK;
    _exit(ok ? 0 : 1);
  }

  // The decoded structure: two host string members.
  auto* fields = static_cast<HSTR*>(HostBlockAlloc(2 * sizeof(HSTR)));
  int status = 0;
  for (bool writer_done = false;;) {
    // A last whole pass runs after the writer has ended.
    const bool last_pass = writer_done;
    ASSERT_EQ(Bof(0), KST_OK);
    for (;;) {
      const GetResult r = Get(0, 0x1002, "", fields);
      if (r.status == KST_NOT_FOUND) break;
      // A group being rewritten, or a group the writer's release just cut from the file (this
      // reader's map is only refreshed by its next call): step again.
      if (r.status == KST_SEQUENCE_ERROR || r.status == KST_DATA_VALIDITY_CHECK ||
          r.status == KST_DISK_ERROR) {
        continue;
      }
      ASSERT_EQ(r.status, KST_OK);
      const std::string key(HostStrData(fields[0]), HostStrLen(fields[0]));
      const std::string body(HostStrData(fields[1]), HostStrLen(fields[1]));
      EXPECT_EQ(key, r.primary);
      EXPECT_TRUE(BodyIsCorrect(key, body)) << key;
    }
    if (last_pass) break;
    writer_done = ::waitpid(writer, &status, WNOHANG) == writer;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
  HostStrFree(fields[0]);
  HostStrFree(fields[1]);
  HostBlockFree(fields);

  // The final counts agree with what a full pass meets.
  int seen = 0;
  ASSERT_EQ(Bof(0), KST_OK);
  while (Get(0, 0x2002).status == KST_OK) ++seen;
  InfoRecord info{};
  ASSERT_EQ(api::Info(&handle_, &info), KST_OK);
  HostStrFree(info.descriptor);
  EXPECT_EQ(+info.records, seen);
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace kdx::test
