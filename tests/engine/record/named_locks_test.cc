// KdxLock and KdxUnlock on one program's datasets: the table, the byte at the name's hash, the
// shared byte of colliding names, and what another open dataset sees.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/close.h"
#include "engine/dataset/datasets.h"
#include "engine/dataset/open.h"
#include "engine/record/name_locking.h"
#include "tests/engine/record/named_lock_fixture.h"

namespace kdx::test {
namespace {

using platform::Op;

// Lock enters the name in the dataset's table and locks the byte at its hash; Unlock must undo
// both. ByteHeld shows that the byte is free again, and KST_NOT_FOUND from the second Unlock that
// the entry is gone.
TEST_F(NamedLockTest, AHeldNameHoldsTheByteAtItsHashUntilUnlocked) {
  for (const std::string name : {"A", "AB", "ABC DEF", "\xC9", "", "customer 42"}) {
    const uint32_t hash = Hash(name);
    ASSERT_EQ(Lock(name), KST_OK) << name;
    // ByteHeld opens and closes the lock file in this same process, so the check needs locks that
    // belong to a handle. Plain POSIX record locks belong to the process: they would not conflict
    // here, and that close would drop them.
    EXPECT_TRUE(ByteHeld(hash)) << name;
    EXPECT_EQ(Unlock(name), KST_OK) << name;
    EXPECT_FALSE(ByteHeld(hash)) << name;
    EXPECT_EQ(Unlock(name), KST_NOT_FOUND) << name;
  }
}

// The table is searched by the normalised name, so another spelling meets the entry already there.
// On the same dataset that is KST_ALREADY_EXISTS; KST_ACCESS_DENIED answers a byte held through
// another open.
TEST_F(NamedLockTest, OneNameInAnyForm) {
  const struct {
    std::string locked, other;
  } cases[] = {
      {" abc  def ", "ABC DEF"},
      {"ABC DEF", " abc  def "},
      {"Acme Ltd", "ACME   LTD  "},
  };
  // The first two cases are one name, ABC DEF, so unlocking by the other spelling must free it or
  // the next Lock fails.
  for (const auto& c : cases) {
    ASSERT_EQ(Lock(c.locked), KST_OK) << c.locked;
    const int locks = LockCalls();
    EXPECT_EQ(Lock(c.other), KST_ALREADY_EXISTS) << c.other;
    EXPECT_EQ(Lock(c.locked), KST_ALREADY_EXISTS) << c.locked;
    EXPECT_EQ(LockCalls(), locks) << "a refusal touches no byte";
    EXPECT_EQ(Unlock(c.other), KST_OK) << c.other;
    EXPECT_FALSE(ByteHeld(Hash(c.locked)));
  }
}

// Lock looks for the name first, then for room, and only then touches the file. With 32 entries a
// held name still gets KST_ALREADY_EXISTS, and a new one KST_NO_ROOM with no lock call made.
TEST_F(NamedLockTest, ThirtyTwoNamesAtMost) {
  auto name = [](int i) { return "NAME " + std::to_string(i); };
  for (int i = 0; i < 32; ++i) ASSERT_EQ(Lock(name(i)), KST_OK) << i;
  const int locks = LockCalls();
  EXPECT_EQ(Lock(name(32)), KST_NO_ROOM);
  EXPECT_EQ(LockCalls(), locks);
  // Needs names of which none of the 32 held shares the hash of NAME 32, since a shared byte would
  // read as held.
  EXPECT_FALSE(ByteHeld(Hash(name(32))));
  EXPECT_EQ(Lock(name(5)), KST_ALREADY_EXISTS) << "a held name is found before the room runs out";
  ASSERT_EQ(Unlock(name(17)), KST_OK);
  EXPECT_EQ(Lock(name(32)), KST_OK) << "the freed slot is used";
  EXPECT_TRUE(ByteHeld(Hash(name(32))));
  EXPECT_EQ(Lock(name(17)), KST_NO_ROOM);
}

// Steps on two names of one hash: the byte is locked once and stays locked while either name
// is held; unlocking a name that is not held releases nothing, whatever shares its hash.
TEST_F(NamedLockTest, CollidingNamesShareOneByte) {
  const auto [x, y] = CollidingNames();
  // CollidingNames returns two empty strings when it finds no pair, and those would pass the hash
  // comparison below.
  ASSERT_FALSE(x.empty());
  ASSERT_EQ(Hash(x), Hash(y));
  const uint32_t hash = Hash(x);
  struct Step {
    char op;   // 'L' lock, 'U' unlock
    int name;  // 0 x, 1 y
    int16_t status;
    bool byte_held;
  };
  // Each scenario ends with both names released, because the next one starts on the same handle
  // and expects a free byte.
  const std::vector<std::vector<Step>> scenarios = {
      {{'L', 0, KST_OK, true},
       {'L', 1, KST_OK, true},
       {'U', 0, KST_OK, true},
       {'U', 1, KST_OK, false}},
      {{'L', 0, KST_OK, true},
       {'L', 1, KST_OK, true},
       {'U', 1, KST_OK, true},
       {'U', 0, KST_OK, false}},
      {{'L', 0, KST_OK, true},
       {'U', 1, KST_NOT_FOUND, true},
       {'L', 0, KST_ALREADY_EXISTS, true},
       {'L', 1, KST_OK, true},
       {'U', 1, KST_OK, true},
       {'U', 1, KST_NOT_FOUND, true},
       {'U', 0, KST_OK, false}},
      {{'U', 0, KST_NOT_FOUND, false}},
  };
  for (size_t s = 0; s < scenarios.size(); ++s) {
    const int locks = LockCalls(), unlocks = UnlockCalls();
    bool ever_held = false;
    for (size_t i = 0; i < scenarios[s].size(); ++i) {
      const Step& step = scenarios[s][i];
      const std::string& name = step.name == 0 ? x : y;
      EXPECT_EQ(step.op == 'L' ? Lock(name) : Unlock(name), step.status) << s << "/" << i;
      EXPECT_EQ(ByteHeld(hash), step.byte_held) << s << "/" << i;
      ever_held = ever_held || step.byte_held;
    }
    // The first name in locks the byte and the last one out unlocks it, so the seven steps of the
    // third scenario cost one call of each kind. The fourth holds nothing and makes none.
    EXPECT_EQ(LockCalls() - locks, ever_held ? 1 : 0) << s;
    EXPECT_EQ(UnlockCalls() - unlocks, ever_held ? 1 : 0) << s;
  }
}

TEST_F(NamedLockTest, NamesOver255BytesAreRefused) {
  const int locks = LockCalls(), unlocks = UnlockCalls();
  // 256 blanks would normalise to the valid empty name, so their refusal shows that the raw length
  // counts. Hash answers 0, which cannot be a real hash, as those start at 1000.
  for (const std::string& name :
       {std::string(256, 'N'), std::string(256, ' '), std::string(100000, 'N')}) {
    EXPECT_EQ(Lock(name), KST_BAD_PARAMETER_VALUE);
    EXPECT_EQ(Unlock(name), KST_BAD_PARAMETER_VALUE);
    EXPECT_EQ(Hash(name), 0u);
  }
  EXPECT_EQ(LockCalls(), locks);
  EXPECT_EQ(UnlockCalls(), unlocks);
  const std::string longest(255, 'N');
  EXPECT_EQ(Lock(longest), KST_OK);
  EXPECT_TRUE(ByteHeld(Hash(longest)));
  EXPECT_EQ(Unlock(longest), KST_OK);
}

TEST_F(NamedLockTest, HandlesTheCallerDidNotOpenAreRefusedFirst) {
  HostHandle closed = 0;
  ASSERT_EQ(Open(name_, 3, &closed), KST_OK);
  ASSERT_EQ(api::Close(&closed), KST_OK);
  const HostHandle none = 0, unknown = 77;
  HostString name("ACME"), too_long(std::string(256, 'x'));
  // The handle is judged before the name: on an open dataset the too long and the null name would
  // give KST_BAD_PARAMETER_VALUE, but in these twelve pairs the handle's error wins.
  const HostHandle* const handles[] = {nullptr, &none, &unknown, &closed};
  for (const HostHandle* handle : handles) {
    for (const HSTR* n : {name.cptr(), too_long.cptr(), static_cast<const HSTR*>(nullptr)}) {
      EXPECT_EQ(api::Lock(handle, n), KST_BAD_DATASET_NUMBER);
      EXPECT_EQ(api::Unlock(handle, n), KST_BAD_DATASET_NUMBER);
    }
  }
}

// A missing argument and a freed string are refused, while an HSTR of 0 is taken as the empty
// name, which hashes to 1000 and shares its table entry with Lock of an empty string.
TEST_F(NamedLockTest, NameArguments) {
  const HSTR no_string = 0;
  HSTR freed = HostStrAlloc("ABC", 3);
  HostStrFree(freed);
  for (const HSTR* name : {static_cast<const HSTR*>(nullptr), static_cast<const HSTR*>(&freed)}) {
    EXPECT_EQ(api::Lock(&handle_, name), KST_BAD_PARAMETER_VALUE);
    EXPECT_EQ(api::Unlock(&handle_, name), KST_BAD_PARAMETER_VALUE);
  }
  EXPECT_EQ(api::Lock(&handle_, &no_string), KST_OK) << "a variable holding no string";
  EXPECT_TRUE(ByteHeld(1000));
  EXPECT_EQ(Lock(""), KST_ALREADY_EXISTS) << "is the empty name";
  EXPECT_EQ(api::Unlock(&handle_, &no_string), KST_OK);
  EXPECT_FALSE(ByteHeld(1000));
}

// Another open dataset stands for another program: it has a lock file handle and a table of
// its own.
TEST_F(NamedLockTest, ANameAnotherOpenHoldsIsRefusedAtOnce) {
  HostHandle other = 0;
  ASSERT_EQ(Open(name_, 3, &other), KST_OK);
  ASSERT_EQ(Lock(other, "ACME"), KST_OK);
  const int locks = LockCalls();
  // This dataset's own table has no ACME, so the call goes on to the file and fails at the byte. A
  // name in its own table would be refused with no lock call.
  EXPECT_EQ(Lock("acme"), KST_ACCESS_DENIED);
  EXPECT_EQ(LockCalls(), locks + 1) << "one attempt, no retries";
  EXPECT_EQ(Unlock("ACME"), KST_NOT_FOUND) << "the refused name is not held";
  EXPECT_TRUE(ByteHeld(Hash("ACME"))) << "and the other's byte is untouched";
  ASSERT_EQ(Unlock(other, "ACME"), KST_OK);
  EXPECT_EQ(Lock("ACME"), KST_OK);
  EXPECT_EQ(Lock(other, "ACME"), KST_ACCESS_DENIED);
  EXPECT_EQ(api::Close(&other), KST_OK);
  EXPECT_TRUE(ByteHeld(Hash("ACME"))) << "closing the other open leaves ours alone";
}

TEST_F(NamedLockTest, TheHighOffsetFlagKeepsTheByteBelow2To31) {
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  // The open uses up both refusals and sets the flag from them, so the Lock below reaches the
  // file. The flag clears the top bit of the hash: 3229800934 - 2147483648 = 1082317286.
  env_.AddRule({.op = Op::kLock, .path_contains = kBuild16 ? ".ISL" : ".ISM", .times = 2});
  ASSERT_EQ(Open(name_, 3, &handle_), KST_OK);
  ASSERT_EQ(Lock("ABC DEF"), KST_OK);
  EXPECT_TRUE(ByteHeld(1082317286u));
  EXPECT_FALSE(ByteHeld(3229800934u));
  HostHandle plain = 0;
  ASSERT_EQ(Open(name_, 3, &plain), KST_OK);
  ASSERT_EQ(Lock(plain, "ABC DEF"), KST_OK) << "an open without the flag uses the other byte";
  EXPECT_TRUE(ByteHeld(3229800934u));
  EXPECT_EQ(api::Close(&plain), KST_OK);
}

TEST_F(NamedLockTest, FailedLocksLeaveTheTableUnchanged) {
  const struct {
    platform::WinError error;
    int16_t status;
  } cases[] = {
      {platform::kErrLockViolation, KST_ACCESS_DENIED},
      {platform::kErrInvalidFunction, KST_DOS_ERROR},
      {platform::kErrInvalidHandle, KST_BAD_DATASET_NUMBER},
      {platform::kErrGeneralFailure, 31},  // passed through
  };
  for (const auto& c : cases) {
    env_.AddRule({.op = Op::kLock, .path_contains = ".ISL", .error = c.error});
    EXPECT_EQ(Lock("ACME"), c.status) << c.error;
    // The failed Lock must leave no entry, or this Unlock would find one and the next Lock would
    // answer KST_ALREADY_EXISTS.
    EXPECT_EQ(Unlock("ACME"), KST_NOT_FOUND) << c.error;
    EXPECT_EQ(Lock("ACME"), KST_OK) << c.error;
    EXPECT_EQ(Unlock("ACME"), KST_OK) << c.error;
  }
}

TEST_F(NamedLockTest, WithoutLockingNoNameCanBeHeld) {
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  // A volume without locks: only modes 0 and 1 open.
  env_.SetLockingUnsupported(true);
  for (int16_t mode : {0, 1}) {
    ASSERT_EQ(Open(name_, mode, &handle_), KST_OK) << mode;
    const int locks = LockCalls();
    // Refused without a lock call: the dataset already counts as unable to lock since its open.
    EXPECT_EQ(Lock("ACME"), KST_DOS_ERROR) << mode;
    EXPECT_EQ(Unlock("ACME"), KST_NOT_FOUND) << mode;
    EXPECT_EQ(LockCalls(), locks) << mode;
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    // TearDown closes a handle that is not 0, and the 16-bit build opens nothing more after this
    // loop.
    handle_ = 0;
  }
  env_.SetLockingUnsupported(false);
  if (!kBuild16) {  // the 16-bit build probes the lock file, so it refuses to open without one
    // Locking works again here, so only the lack of a lock file can cause the refusal. The
    // existing file has to go first, so that the open must create one and meets the rule.
    ASSERT_EQ(::unlink(lock_name_.c_str()), 0);
    env_.AddRule({.op = Op::kCreate,
                  .path_contains = ".ISL",
                  .times = -1,
                  .error = platform::kErrAccessDenied});
    ASSERT_EQ(Open(name_, 2, &handle_), KST_OK) << "opens as mode 0 without a lock file";
    EXPECT_EQ(Lock("ACME"), KST_DOS_ERROR);
    EXPECT_EQ(Unlock("ACME"), KST_NOT_FOUND);
  }
}

TEST_F(NamedLockTest, AnUnlockIsRetried) {
  ASSERT_EQ(Lock("ACME"), KST_OK);
  // Lock gives up after one refusal, but Unlock tries again, so two refusals stay hidden from the
  // caller.
  env_.AddRule({.op = Op::kUnlock, .path_contains = ".ISL", .times = 2});
  EXPECT_EQ(Unlock("ACME"), KST_OK) << "the third attempt goes through";
  EXPECT_FALSE(ByteHeld(Hash("ACME")));
}

TEST_F(NamedLockTest, CloseReleasesEveryName) {
  const auto [x, y] = CollidingNames();
  const std::vector<std::string> names = {x, y, "ACME", "ABC DEF"};
  for (const std::string& name : names) ASSERT_EQ(Lock(name), KST_OK) << name;
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  // Hash still answers on the closed handle: it takes the flag as clear, as it was for this open,
  // so the offsets are the ones that were locked.
  for (const std::string& name : names) EXPECT_FALSE(ByteHeld(Hash(name))) << name;
  ASSERT_EQ(Open(name_, 3, &handle_), KST_OK);
  for (const std::string& name : names) {
    EXPECT_EQ(Unlock(name), KST_NOT_FOUND) << "a new open starts with no names: " << name;
    EXPECT_EQ(Lock(name), KST_OK) << name;
  }
}

TEST_F(NamedLockTest, ClosingAContextForgetsItsNames) {
  HostHandle handle = 0;
  DatasetContext* c = nullptr;
  ASSERT_EQ(OpenContext({.name = name_, .mode = kOpenSharedUpdate}, &handle, &c), kOk);
  ASSERT_EQ(TakeNamedLock(*c, "ACME"), kOk);
  ASSERT_EQ(TakeNamedLock(*c, "ABC DEF"), kOk);
  ASSERT_EQ(c->named_locks.count(), 2);
  // The table is read between CloseContext and FreeDataset, while the context still exists; a
  // close through the api would not let the test look at it. Both names must be gone from the
  // table, not just their bytes from the file.
  EXPECT_EQ(CloseContext(*c), kOk);
  EXPECT_EQ(c->named_locks.count(), 0);
  EXPECT_FALSE(c->named_locks.Find(Hash("ACME"), "ACME").held);
  EXPECT_FALSE(ByteHeld(Hash("ACME")));
  FreeDataset(handle);
}

}  // namespace
}  // namespace kdx::test
