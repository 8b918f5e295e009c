// The 16-bit build's lock entries reached by ordinal (compiled in both builds).
#include "engine/api/api.h"
#include "tests/engine/lock/lock_fixture.h"

namespace kdx::test {
namespace {

using LockEntriesTest = LockTest;

// This entry returns the platform's own error number, not a translated status: 33 for a byte held
// through another handle, 6 when the file or offset pointer is null.
TEST_F(LockEntriesTest, LockByteReportsThePlatformError) {
  Load({});
  const int16_t file = static_cast<int16_t>(lock_);
  const int16_t other_file = static_cast<int16_t>(Open());
  // The offset is 2^31 + 1, which is negative as a signed 32-bit value, so the entry has to
  // reinterpret its bits.
  const int32_t offset = static_cast<int32_t>(kProbeHighOffset1);  // read as unsigned
  const int16_t lock = 0, unlock = 1;
  EXPECT_EQ(api::LockByteEntry(&file, &offset, &lock), 0);
  EXPECT_EQ(api::LockByteEntry(&other_file, &offset, &lock), 33);
  EXPECT_EQ(api::LockByteEntry(&file, &offset, &unlock), 0);
  EXPECT_EQ(api::LockByteEntry(&other_file, &offset, nullptr), 0) << "no flag: lock";
  EXPECT_EQ(api::LockByteEntry(nullptr, &offset, &lock), 6);
  EXPECT_EQ(api::LockByteEntry(&file, nullptr, &lock), 6);
  platform::FileHandle other = other_file;
  Close(&other);
}

TEST_F(LockEntriesTest, TakeAndReleaseRefuseAHandleTheCallerDidNotOpen) {
  Load({});
  const int32_t offset = 0;
  const HostHandle none = 0, unknown = 77;
  // The cast gives all three list elements the same pointer type, which the loop's list needs.
  // Null, zero and a number never opened are all turned away before any lock call.
  for (const HostHandle* handle : {static_cast<const HostHandle*>(nullptr), &none, &unknown}) {
    EXPECT_EQ(api::TakeLockEntry(handle, &offset), KST_BAD_DATASET_NUMBER);
    EXPECT_EQ(api::ReleaseLockEntry(handle, &offset), KST_BAD_DATASET_NUMBER);
  }
  EXPECT_EQ(LockCalls() + UnlockCalls(), 0);
}

}  // namespace
}  // namespace kdx::test
