/*
 * Checks the table of registered handles by itself, then the path from a host's handle to its
 * dataset context. The table stores pairs of owner and handle, and an entry counts just for the
 * owner that made it. A DatasetRef reaches a context when the caller has registered the handle and
 * the dataset still exists; either condition alone is not enough. The later tests share the
 * registry inside Library(), so each gives back or closes what it registered.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/base/registry.h"
#include "engine/dataset/datasets.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

TEST(RegistryTable, FillsTheFrontInOrderAndClosesGaps) {
  Registry r;
  for (int32_t h = 1; h <= 5; ++h) ASSERT_TRUE(r.Register(7, h));
  EXPECT_TRUE(r.Unregister(7, 2));
  // Removing the same pair again reports false and must not take a neighbour's entry, which the
  // size of 4 below confirms.
  EXPECT_FALSE(r.Unregister(7, 2));
  EXPECT_FALSE(r.Unregister(8, 3));  // another owner's entry is not ours to remove
  EXPECT_EQ(r.size(), 4u);
  EXPECT_TRUE(r.IsRegistered(7, 5));
  EXPECT_FALSE(r.IsRegistered(8, 5));
  // Handles come back newest first. With 2 removed from 1 to 5 the result is 5, 4, 3, 1, so
  // closing the gap kept the order of the others.
  EXPECT_EQ(r.TakeAllForClose(7), (std::vector<int32_t>{5, 4, 3, 1}));
  EXPECT_EQ(r.size(), 0u);
}

// The 61st registration is refused and leaves no entry behind. Removing one handle makes room for
// exactly that number again.
TEST(RegistryTable, HoldsSixtyEntries) {
  Registry r;
  for (int32_t h = 1; h <= 60; ++h) ASSERT_TRUE(r.Register(1, h));
  EXPECT_FALSE(r.Register(1, 61));
  EXPECT_FALSE(r.IsRegistered(1, 61));
  EXPECT_TRUE(r.Unregister(1, 1));
  EXPECT_TRUE(r.Register(1, 61));
}

// The two owners' entries are interleaved, so taking owner 1's handles has to close gaps around
// owner 2's without losing or reordering them.
TEST(RegistryTable, CloseAllLeavesOtherOwnersEntries) {
  Registry r;
  ASSERT_TRUE(r.Register(1, 10));
  ASSERT_TRUE(r.Register(2, 20));
  ASSERT_TRUE(r.Register(1, 11));
  ASSERT_TRUE(r.Register(2, 21));
  EXPECT_EQ(r.TakeAllForClose(1), (std::vector<int32_t>{11, 10}));
  EXPECT_TRUE(r.IsRegistered(2, 20));
  EXPECT_TRUE(r.IsRegistered(2, 21));
  EXPECT_EQ(r.size(), 2u);
}

using DatasetHandleTest = EngineTest;

TEST_F(DatasetHandleTest, OnlyRegisteredHandlesOfTheCallerReachTheirContext) {
  HostHandle handle = 0;
  DatasetContext* context = NewDataset(&handle);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->self, context);

  EXPECT_FALSE(DatasetRef(nullptr));
  const HostHandle zero = 0;
  EXPECT_FALSE(DatasetRef(&zero));
  EXPECT_FALSE(DatasetRef(&handle)) << "not registered yet";

  ASSERT_EQ(api::RegisterDataset(&handle), 1);
  EXPECT_EQ(api::IsDatasetRegistered(&handle), 1);
  {
    // The inner block ends the reference before the fork and before the dataset is unregistered
    // and freed.
    DatasetRef ref(&handle);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->self, ref.get());
  }
  // Another owner: a forked process (both builds) and, in the 16-bit build, another task.
  const pid_t child = ::fork();
  // The child inherits a copy of the table with the parent's entry in it, so a refusal can come
  // only from the owner check. _exit keeps the child from running the rest of the test program.
  if (child == 0) _exit(DatasetRef(&handle) ? 1 : 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child reached our dataset";
  if constexpr (kBuild16) {
    // Starts as true so that the test fails unless the thread really ran and was refused; join
    // makes the result ready to read.
    bool reached = true;
    std::thread([&] { reached = static_cast<bool>(DatasetRef(&handle)); }).join();
    EXPECT_FALSE(reached);
  }

  ASSERT_EQ(api::UnregisterDataset(&handle), 1);
  FreeDataset(handle);
  EXPECT_FALSE(DatasetRef(&handle));
  // Registering a number does not check that a dataset stands behind it. The lookup does, which is
  // why the next line is still refused.
  EXPECT_EQ(api::RegisterDataset(&handle), 1);
  EXPECT_FALSE(DatasetRef(&handle)) << "a freed handle stays refused";
  EXPECT_EQ(api::UnregisterDataset(&handle), 1);
}

// Each dataset is freed before the next is made, so a number reused at once would fail the insert
// into the set.
TEST_F(DatasetHandleTest, HandlesAreNotHandedOutAgainSoon) {
  std::set<HostHandle> seen;
  for (int i = 0; i < 200; ++i) {
    HostHandle handle = 0;
    ASSERT_NE(NewDataset(&handle), nullptr);
    EXPECT_NE(handle, 0);
    EXPECT_TRUE(seen.insert(handle).second) << handle;
    FreeDataset(handle);
  }
}

TEST_F(DatasetHandleTest, CloseAllFreesTheCallersDatasets) {
  HostHandle first = 0, second = 0;
  ASSERT_NE(NewDataset(&first), nullptr);
  ASSERT_NE(NewDataset(&second), nullptr);
  ASSERT_EQ(api::RegisterDataset(&first), 1);
  ASSERT_EQ(api::RegisterDataset(&second), 1);
  EXPECT_EQ(api::CloseAllDatasets(), KST_OK);
  EXPECT_EQ(api::IsDatasetRegistered(&first), 0);
  EXPECT_EQ(api::IsDatasetRegistered(&second), 0);
  EXPECT_EQ(Library().registry.size(), 0u);
}

// In the 16-bit build a read also clears the stored code: 9002 the first time, 0 the second.
// Handle 0 is accepted here although it names no dataset, while an unknown handle or a null
// pointer is refused.
TEST_F(DatasetHandleTest, ExtendedErrorIsReadOnceAndHandleChecked) {
  const HostHandle zero = 0;
  const HostHandle stranger = 77;
  int16_t extended = -1;
  if constexpr (kBuild16) {
    SetExtendedError(9002);
    EXPECT_EQ(api::ExtendedError(&zero, &extended), KST_OK);
    EXPECT_EQ(extended, 9002);
    EXPECT_EQ(api::ExtendedError(&zero, &extended), KST_OK);
    EXPECT_EQ(extended, 0);
  }
  EXPECT_EQ(api::ExtendedError(&stranger, &extended), KST_BAD_DATASET_NUMBER);
  EXPECT_EQ(api::ExtendedError(nullptr, &extended), KST_BAD_DATASET_NUMBER);
  EXPECT_EQ(api::ExtendedError(&zero, nullptr), KST_BAD_PARAMETER_VALUE);
}

}  // namespace
}  // namespace kdx::test
