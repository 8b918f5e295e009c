// Searches inside a group use its entry directory: every change of the group between two
// searches (puts, replaces, deletes, splits, a failed call put back) must leave none out of date.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine/dataset/datasets.h"
#include "engine/storage/entry_directory.h"
#include "platform/fault_env.h"
#include "tests/engine/api/calls_fixture.h"
#include "tests/engine/storage/directory_listing.h"

namespace kdx::test {
namespace {

constexpr int16_t kRawGet = 0x4000;
constexpr int16_t kKeysNext = 0x2002;
constexpr int16_t kKeysPrev = 0x2004;

// The directory the group buffer hands out describes the bytes it holds now.
void ExpectDirectoryCurrent(const HostHandle& handle, const std::string& after) {
  DatasetRef dataset(&handle);
  DatasetContext& c = *dataset.get();
  if (c.current_group == 0) return;
  EntryDirectory fresh;
  fresh.Build(c.group.get(), c.header.group_size);
  EXPECT_EQ(Listed(c.group.entries()), Listed(fresh))
      << "group " << c.current_group << " after " << after;
}

class EntryDirectorySearchTest : public CallsTest, public ::testing::WithParamInterface<int16_t> {
 protected:
  void SetUp() override {
    CallsTest::SetUp();
    MakeDataset("$", GetParam());
  }
  void Put(const std::string& key, size_t length) {
    const std::string record = StringRecord({std::string(length, key[0])});
    ASSERT_EQ(PutRaw(key, record), KST_OK) << key;
    model_[key] = record;
  }
  void Delete(const std::string& key) {
    HostString k(key);
    ASSERT_EQ(api::Delete(&handle_, k.cptr()), KST_OK) << key;
    model_.erase(key);
  }
  // Every record reads back, an absent key stays absent, and a walk either way meets the keys
  // in order.
  void ExpectModel() {
    ExpectDirectoryCurrent(handle_, "a change");
    for (const auto& [key, record] : model_) {
      HostString data;
      ASSERT_EQ(Get(0, kRawGet, key, data.ptr()).status, KST_OK) << key;
      EXPECT_EQ(data.text(), record) << key;
      ExpectDirectoryCurrent(handle_, "reading " + key);
    }
    EXPECT_EQ(Get(0, kRawGet, "AB").status, KST_NOT_FOUND);
    std::vector<std::string> forward, backward;
    ASSERT_EQ(Bof(0), KST_OK);
    for (GetResult r = Get(0, kKeysNext); r.status == KST_OK; r = Get(0, kKeysNext)) {
      forward.push_back(r.key);
    }
    ASSERT_EQ(Eof(0), KST_OK);
    for (GetResult r = Get(0, kKeysPrev); r.status == KST_OK; r = Get(0, kKeysPrev)) {
      backward.push_back(r.key);
    }
    std::vector<std::string> keys;
    for (const auto& entry : model_) keys.push_back(entry.first);
    EXPECT_EQ(forward, keys);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, keys);
  }

  std::map<std::string, std::string> model_;
};

TEST_P(EntryDirectorySearchTest, ChangesBetweenSearchesInOneGroup) {
  for (const char* key : {"C", "E", "G", "A"}) Put(key, 10);
  ExpectModel();
  const struct {
    const char* what;
    bool put;
    const char* key;
    size_t length;
  } steps[] = {
      {"a put in the middle", true, "D", 30},   {"a put at the front", true, "0", 5},
      {"a put at the end", true, "Z", 5},       {"a delete in the middle", false, "D", 0},
      {"a longer replace", true, "C", 200},     {"a shorter replace", true, "C", 1},
      {"a delete at the front", false, "0", 0}, {"a delete at the end", false, "Z", 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.put) {
      Put(step.key, step.length);
    } else {
      Delete(step.key);
    }
    ExpectModel();
  }
}

// Enough records in random order to split groups, then every second one deleted: groups emptied
// and released move the later ones down.
TEST_P(EntryDirectorySearchTest, SplitsAndReleasedGroups) {
  std::vector<std::string> keys;
  for (int i = 0; i < 90; ++i) keys.push_back("K" + std::to_string(1000 + i));
  std::mt19937 random(20261225u);
  std::shuffle(keys.begin(), keys.end(), random);
  for (size_t i = 0; i < keys.size(); ++i) {
    Put(keys[i], 20 + i * 7 % 90);
    ExpectDirectoryCurrent(handle_, "putting " + keys[i]);
    if (i % 15 == 14) ExpectModel();
  }
  ExpectModel();
  for (size_t i = 0; i < keys.size(); i += 2) {
    Delete(keys[i]);
    ExpectDirectoryCurrent(handle_, "deleting " + keys[i]);
  }
  ExpectModel();
}

INSTANTIATE_TEST_SUITE_P(Modes, EntryDirectorySearchTest, ::testing::Values(int16_t{1}, int16_t{3}),
                         [](const auto& info) { return "mode" + std::to_string(info.param); });

// A failed put in exclusive mode puts the memory state (the group buffer with it) back as it was
// before the call.
class FailedCallTest : public CallsTest {};

TEST_F(FailedCallTest, PutsBackAGroupWhoseDirectoryFollows) {
  MakeDataset("$");
  std::map<std::string, std::string> kept;
  for (int i = 0; i < 18; ++i) {
    const std::string key = "K" + std::to_string(100 + i);
    ASSERT_EQ(PutRaw(key, StringRecord({std::string(40, 'r')})), KST_OK);
    kept[key] = StringRecord({std::string(40, 'r')});
  }
  for (int skip = 0; skip < 10; ++skip) {
    env_.Reset();
    env_.UseProfileTable(true);
    env_.AddRule({.op = platform::Op::kWrite,
                  .skip = skip,
                  .times = 1,
                  .error = platform::kErrAccessDenied});
    for (int i = 0; i < 3; ++i) {
      const std::string key = "K" + std::to_string(200 + 3 * skip + i);
      const std::string record = StringRecord({std::string(60, 'n')});
      if (PutRaw(key, record) == KST_OK) kept[key] = record;
      ExpectDirectoryCurrent(handle_, "putting " + key);
    }
  }
  env_.Reset();
  env_.UseProfileTable(true);
  for (const auto& [key, record] : kept) {
    HostString data;
    ASSERT_EQ(Get(0, kRawGet, key, data.ptr()).status, KST_OK) << key;
    EXPECT_EQ(data.text(), record) << key;
  }
}

}  // namespace
}  // namespace kdx::test
