// A dataset whose groups a test writes directly, opened, with its context at hand.
#ifndef KDX_TESTS_ENGINE_KEYS_KEYS_FIXTURE_H_
#define KDX_TESTS_ENGINE_KEYS_KEYS_FIXTURE_H_

#include <gtest/gtest.h>

#include "engine/dataset/datasets.h"
#include "engine/keys/entry_search.h"
#include "tests/support/dataset_image.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {

// A step's entry, or null; a failure stays the last group error.
inline const uint8_t* Next(DatasetContext& c) {
  const uint8_t* entry = nullptr;
  (void)NextEntry(c, &entry);
  return entry;
}
inline const uint8_t* Prev(DatasetContext& c) {
  const uint8_t* entry = nullptr;
  (void)PrevEntry(c, &entry);
  return entry;
}

class KeysTest : public EngineTest {
 protected:
  void TearDown() override {
    CloseDataset();
    EngineTest::TearDown();
  }
  // Creates the dataset, writes `groups` into it and opens it.
  void Make(const std::vector<GroupSpec>& groups, uint16_t group_size = 1024,
            std::string_view descriptor = "X$*20", int16_t cache = -1, bool first_key_file = true,
            int16_t mode = 1, uint16_t spare = 0, std::vector<uint32_t> physical = {}) {
    ASSERT_EQ(Create(name_, 10, static_cast<int16_t>(group_size), 1, 0, descriptor), KST_OK);
    WriteDatasetImage(base_, groups, spare, std::move(physical));
    if (!first_key_file) ASSERT_EQ(::unlink((base_ + ".ISF").c_str()), 0);
    ASSERT_EQ(Open(name_, mode, &handle_, cache), KST_OK);
    ref_ = std::make_unique<DatasetRef>(&handle_);
    ASSERT_TRUE(*ref_);
  }
  void CloseDataset() {
    ref_.reset();
    if (handle_ != 0) EXPECT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
  }
  DatasetContext& ctx() { return *ref_->get(); }

  const std::string name_ = Path("addr");
  const std::string base_ = Path("ADDR");
  HostHandle handle_ = 0;
  std::unique_ptr<DatasetRef> ref_;
};

}  // namespace kdx::test

#endif  // KDX_TESTS_ENGINE_KEYS_KEYS_FIXTURE_H_
