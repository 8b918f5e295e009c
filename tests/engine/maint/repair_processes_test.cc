// Another program holding the dataset: the repair refuses before it writes anything.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/maint/maint_fixture.h"

namespace kdx::test {
namespace {

// A child process that holds the dataset open in `mode` until the object goes; `status()` is
// its KdxOpen's.
class DatasetHolder {
 public:
  DatasetHolder(const std::string& dataset, int16_t mode) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      HostString name(dataset);
      const int16_t cache = 0;
      HostHandle handle = 0;
      const int16_t status = api::Open(name.cptr(), &cache, &mode, &handle);
      (void)!::write(ready[1], &status, sizeof status);
      char ignored;
      (void)!::read(done_[0], &ignored, 1);
      _exit(0);
    }
    if (child_ < 0 || ::read(ready[0], &status_, sizeof status_) != sizeof status_) status_ = -1;
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~DatasetHolder() {
    if (child_ > 0) {
      (void)!::write(done_[1], "x", 1);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(done_[0]);
    ::close(done_[1]);
  }
  DatasetHolder(const DatasetHolder&) = delete;
  DatasetHolder& operator=(const DatasetHolder&) = delete;

  int16_t status() const { return status_; }

 private:
  int done_[2] = {-1, -1};
  pid_t child_ = -1;
  int16_t status_ = -1;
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
