// Another program holding the dataset: the repair refuses before it writes anything.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/maint/maint_fixture.h"
#include "tests/support/child_process.h"

namespace kdx::test {
namespace {

// A child process that holds the dataset open in `mode` until the object goes; `status()` is
// its KdxOpen's.
class DatasetHolder {
 public:
  DatasetHolder(const std::string& dataset, int16_t mode)
      : child_([&] {
          HostString name(dataset);
          const int16_t cache = 0;
          HostHandle handle = 0;
          return static_cast<int>(api::Open(name.cptr(), &cache, &mode, &handle));
        }) {}

  int16_t status() { return static_cast<int16_t>(child_.Result()); }

 private:
  ChildProcess child_;
};

class RepairProcessesTest : public MaintTest {};

TEST_F(RepairProcessesTest, ADatasetAnotherProgramHoldsIsNotRepaired) {
  MakeImage({Records({"B1"}), Records({"A1"})});
  const auto before = Folder();
  {
    DatasetHolder holder(name_, 3);
    ASSERT_EQ(holder.status(), KST_OK);
    EXPECT_EQ(Fix(name_), KST_ACCESS_DENIED);
    EXPECT_EQ(Changed(before), std::vector<std::string>{});
  }
  EXPECT_EQ(Fix(name_), KST_OK) << "once the other program is gone";
  EXPECT_EQ(MapEntries(), (std::vector<uint32_t>{2, 1}));
}

}  // namespace
}  // namespace kdx::test
