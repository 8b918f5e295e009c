// Raw and keys-only gets in a shared dataset see what another open of it wrote since their last
// call, as decoded gets do; bit 15 of the 32-bit get still skips the check.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

class FreshReadsTest : public CallsTest {
 protected:
  // The writer: a second open of the same dataset.
  HostHandle writer_ = 0;
  void TearDown() override {
    if (writer_ != 0) EXPECT_EQ(api::Close(&writer_), KST_OK);
    CallsTest::TearDown();
  }
  int16_t WriterPut(std::string_view key) {
    HostString k(key), r(StringRecord({std::string(key)}));
    return api::Put(&writer_, k.cptr(), r.ptr(), &kRawPut);
  }
};

TEST_F(FreshReadsTest, EveryKindOfGetSeesAnotherOpensPuts) {
  struct Case {
    int16_t next;  // the mode of the step
    bool fresh;
  };
  const Case cases[] = {{0x2002, true}, {0x4002, true}, {static_cast<int16_t>(0xA002), kBuild16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    MakeDataset("$", 3);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(PutRaw("K" + std::to_string(100 + i), "x"), KST_OK);
    ASSERT_EQ(Open(name_, 3, &writer_), KST_OK);
    HostString data;
    ASSERT_EQ(Get(0, 0x2001, "K110").status, KST_OK);
    ASSERT_EQ(WriterPut("K110a"), KST_OK);  // right after the reader's position, same group
    const GetResult next = Get(0, c.next, "", data.ptr());
    EXPECT_EQ(next.status, KST_OK);
    EXPECT_EQ(next.key, c.fresh ? "K110a" : "K111");
    ASSERT_EQ(api::Close(&writer_), KST_OK);
    writer_ = 0;
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
    ASSERT_EQ(Kill(name_), KST_OK);
  }
}

TEST_F(FreshReadsTest, ARawWalkSeesWhatAnotherProcessWroteBetweenSteps) {
  MakeDataset("$", 3);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(PutRaw("K" + std::to_string(100 + i), "x"), KST_OK);
  HostString data;
  ASSERT_EQ(Get(0, 0x4001, "K110", data.ptr()).status, KST_OK);
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = Open(name_, 3, &writer_) == KST_OK && WriterPut("K110a") == KST_OK &&
                    WriterPut("K110b") == KST_OK && api::Close(&writer_) == KST_OK;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Get(0, 0x4002, "", data.ptr()).key, "K110a");
  EXPECT_EQ(Get(0, 0x4002, "", data.ptr()).key, "K110b");
  EXPECT_EQ(Get(0, 0x4002, "", data.ptr()).key, "K111");
}

}  // namespace
}  // namespace kdx::test
