// Several programs putting and deleting in shared-update mode at once, each through its own open:
// none is refused as busy, and the dataset holds exactly what they left, by both keys.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kdx/kdxeng16.h"
#include "kdx/kdxeng32.h"
#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

using InfoRecord = std::conditional_t<kBuild16, KdxInfoRecord16, KdxInfoRecord32>;

constexpr int kWriters = 3;
constexpr int kKeysEach = 150;

std::string KeyOf(int writer, int i) {
  char key[16];
  std::snprintf(key, sizeof key, "W%d%04d", writer, i);
  return key;
}
std::string CityOf(int i) {
  return "City" + std::to_string(i % 7);
}
bool Kept(int i) {
  return i % 3 != 0;
}

// One writer's program: every key of its own put, then every third deleted again, with no
// pause between the calls. Exit code 0 when every call went through.
[[noreturn]] void Writer(const std::string& name, int writer, int go) {
  HostHandle mine = 0;
  HostString host_name(name);
  const int16_t cache = 0, mode = 3;
  char start = 0;
  bool ok =
      api::Open(host_name.cptr(), &cache, &mode, &mine) == KST_OK && ::read(go, &start, 1) == 1;
  for (int i = 0; ok && i < kKeysEach; ++i) {
    HostString k(KeyOf(writer, i)), r(StringRecord({KeyOf(writer, i), CityOf(i)}));
    ok = api::Put(&mine, k.cptr(), r.ptr(), &kRawPut) == KST_OK;
  }
  for (int i = 0; ok && i < kKeysEach; ++i) {
    HostString k(KeyOf(writer, i));
    ok = Kept(i) || api::Delete(&mine, k.cptr()) == KST_OK;
  }
  ok = ok && api::Close(&mine) == KST_OK;
  _exit(ok ? 0 : 1);
}

class SharedWritersTest : public CallsTest {};

TEST_F(SharedWritersTest, WritersInATightLoopAllGetThroughAndLeaveASoundDataset) {
  MakeDataset("$,X$*20", 3);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) Writer(name_, w, go[0]);
    ASSERT_GT(pid, 0);
    writers.push_back(pid);
  }
  // Released together, so that their calls meet at the map lock.
  ASSERT_EQ(::write(go[1], "ggg", kWriters), kWriters);
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's call failed";
  }
  ::close(go[0]);
  ::close(go[1]);

  // A new open sees what the writers left (key reads do not check freshness).
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  ASSERT_EQ(Open(name_, 3, &handle_), KST_OK);
  std::map<std::string, std::string> expected;  // primary key -> city
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kKeysEach; ++i) {
      if (Kept(i)) expected[KeyOf(w, i)] = CityOf(i);
    }
  }
  // By primary key: exactly the records kept, in order.
  ASSERT_EQ(Bof(0), KST_OK);
  auto next = expected.begin();
  for (GetResult r = Get(0, 0x2002); r.status != KST_NOT_FOUND; r = Get(0, 0x2002)) {
    ASSERT_EQ(r.status, KST_OK);
    ASSERT_NE(next, expected.end()) << "more records than were kept";
    EXPECT_EQ(r.primary, next->first);
    ++next;
  }
  EXPECT_EQ(next, expected.end()) << "records missing";
  // By the secondary key: one entry per record kept, each leading to its record.
  std::map<std::string, std::string> by_city;
  ASSERT_EQ(Bof(2), KST_OK);
  for (GetResult r = Get(2, 0x2002); r.status != KST_NOT_FOUND; r = Get(2, 0x2002)) {
    ASSERT_EQ(r.status, KST_OK);
    EXPECT_TRUE(by_city.emplace(r.primary, r.key).second) << "two entries for " << r.primary;
  }
  EXPECT_EQ(by_city, expected);
  InfoRecord info{};
  ASSERT_EQ(api::Info(&handle_, &info), KST_OK);
  HostStrFree(info.descriptor);
  EXPECT_EQ(+info.records, static_cast<int>(expected.size()));
}

}  // namespace
}  // namespace kdx::test
