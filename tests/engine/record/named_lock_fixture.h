// The named-lock tests' fixture: a dataset opened in shared update, the three calls on its
// handle, and a look at its lock file through a handle of its own, as another program has.
#ifndef KDX_TESTS_ENGINE_RECORD_NAMED_LOCK_FIXTURE_H_
#define KDX_TESTS_ENGINE_RECORD_NAMED_LOCK_FIXTURE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "engine/record/name_hash.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {

class NamedLockTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Create(name_, 10), KST_OK);
    ASSERT_EQ(Open(name_, 3, &handle_), KST_OK);
  }
  void TearDown() override {
    if (handle_ != 0) EXPECT_EQ(api::Close(&handle_), KST_OK);
    EngineTest::TearDown();
  }

  int16_t Lock(std::string_view name) { return Lock(handle_, name); }
  int16_t Lock(HostHandle handle, std::string_view name) {
    HostString n(name);
    return api::Lock(&handle, n.cptr());
  }
  int16_t Unlock(std::string_view name) { return Unlock(handle_, name); }
  int16_t Unlock(HostHandle handle, std::string_view name) {
    HostString n(name);
    return api::Unlock(&handle, n.cptr());
  }
  uint32_t Hash(std::string_view name) { return Hash(handle_, name); }
  uint32_t Hash(HostHandle handle, std::string_view name) {
    HostString n(name);
    return static_cast<uint32_t>(api::Hash(&handle, n.cptr()));
  }

  // Whether another program finds the byte locked, through a handle of the real Env that the
  // fault double does not count; it gives the byte back at once.
  bool ByteHeld(uint32_t offset) {
    platform::Env* env = platform::Env::Default();
    platform::FileHandle file = platform::kNoFile;
    EXPECT_EQ(
        env->OpenFile(lock_name_, platform::Access::kRead, platform::Share::kReadWrite, &file),
        platform::kErrNone);
    const platform::WinError error = env->LockByte(file, offset);
    if (error == platform::kErrNone) EXPECT_EQ(env->UnlockByte(file, offset), platform::kErrNone);
    EXPECT_EQ(env->CloseFile(file), platform::kErrNone);
    EXPECT_TRUE(error == platform::kErrNone || error == platform::kErrLockViolation) << error;
    return error == platform::kErrLockViolation;
  }

  // The engine's lock and unlock calls so far.
  int LockCalls() const { return env_.Calls(platform::Op::kLock); }
  int UnlockCalls() const { return env_.Calls(platform::Op::kUnlock); }

  const std::string name_ = Path("addr");
  const std::string lock_name_ = Path("ADDR.ISL");
  HostHandle handle_ = 0;
};

// Two short names of one hash in both builds, found by trying pairs of characters.
inline std::pair<std::string, std::string> CollidingNames() {
  const std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::map<uint32_t, std::string> seen;
  for (char a : alphabet) {
    for (char b : alphabet) {
      const std::string name{a, b};
      auto [at, fresh] = seen.emplace(NameHash(name, false), name);
      if (!fresh) return {at->second, name};
    }
  }
  return {};
}

}  // namespace kdx::test

#endif  // KDX_TESTS_ENGINE_RECORD_NAMED_LOCK_FIXTURE_H_
