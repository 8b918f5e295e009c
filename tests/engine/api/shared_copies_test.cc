// A shared open keeps its copies of groups and first keys across calls, and its gets read them
// without the map lock, only while the header's counters show no other program's change: after
// another process replaces, deletes or splits, the gets and steps see its versions. What a get
// reads from the files it proves; the first-key file it loads so joins the copies.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/dataset/datasets.h"
#include "engine/storage/group_layer.h"
#include "engine/storage/read_proof.h"
#include "tests/engine/api/calls_fixture.h"
#include "tests/support/child_process.h"

namespace kdx::test {
namespace {

constexpr int16_t kRawSeek = 0x4001;
constexpr int16_t kRawNext = 0x4002;

std::string KeyOf(int i) {
  return "K" + std::to_string(100 + i);
}

std::string Body(const std::string& key, char version) {
  return key + ":" + std::string(30, version);
}

class SharedCopiesTest : public CallsTest {
 protected:
  // A dataset in mode 3 with spare groups, so that a split takes a group whose first-key record
  // this open's copy holds as empty.
  void MakeShared() {
    ASSERT_EQ(Create(name_, 10, 1024, 12, 0, "$"), KST_OK);
    ASSERT_EQ(Open(name_, 3, &handle_), KST_OK);
    for (int i = 0; i < 120; ++i) model_[KeyOf(i)] = Body(KeyOf(i), 'a');
  }
  // Puts every record of the model under the map lock, twice: the second round splits nothing,
  // so its searches leave every group and the first-key file in the copies.
  void PutAll() {
    for (int round = 0; round < 2; ++round) {
      for (const auto& [key, body] : model_) ASSERT_EQ(PutRaw(key, body), KST_OK) << key;
    }
  }
  // Lock-free gets: a seek of every key the model holds or held, and a walk of all records.
  void ExpectModel(const std::string& what) {
    SCOPED_TRACE(what);
    for (const std::string& key : ever_) {
      HostString data;
      const auto found = model_.find(key);
      const GetResult r = Get(0, kRawSeek, key, data.ptr());
      if (found == model_.end()) {
        EXPECT_EQ(r.status, KST_NOT_FOUND) << key;
      } else {
        EXPECT_EQ(r.status, KST_OK) << key;
        EXPECT_EQ(data.text(), found->second) << key;
      }
    }
    ASSERT_EQ(Bof(0), KST_OK);
    for (const auto& [key, body] : model_) {
      HostString data;
      const GetResult r = Get(0, kRawNext, "", data.ptr());
      ASSERT_EQ(r.status, KST_OK) << "after " << key;
      ASSERT_EQ(r.key, key);
      EXPECT_EQ(data.text(), body) << key;
    }
    HostString data;
    EXPECT_EQ(Get(0, kRawNext, "", data.ptr()).status, KST_NOT_FOUND) << "past the last";
  }
  // A get whose reads from the files cannot be proven forgets them and reads again, and after
  // its third try takes the lock. `unprovable` makes the proofs of the first three tries fail.
  void ExpectTriesThenTheLock(const platform::FaultRule& unprovable) {
    HostHandle writer = 0;
    ASSERT_EQ(Open(name_, 3, &writer), KST_OK);
    HostString k(KeyOf(70)), r(Body(KeyOf(70), 'w'));
    // The same length: a replace in place moves the update counter alone, so the get's
    // freshness check reads the header without the lock.
    ASSERT_EQ(api::Put(&writer, k.cptr(), r.ptr(), &kRawPut), KST_OK);
    const ReadTally before = ReadTallies();
    env_.AddRule(unprovable);
    HostString seen;
    ASSERT_EQ(Get(0, kRawSeek, KeyOf(70), seen.ptr()).status, KST_OK);
    EXPECT_EQ(seen.text(), Body(KeyOf(70), 'w'));
    EXPECT_EQ(ReadTallies().checked - before.checked, 3u);
    EXPECT_EQ(ReadTallies().retried - before.retried, 3u);
    EXPECT_EQ(ReadTallies().locked - before.locked, 1u);
    // The locked try made the copies: the next get needs no proof.
    ASSERT_EQ(Get(0, kRawSeek, KeyOf(70), seen.ptr()).status, KST_OK);
    EXPECT_EQ(ReadTallies().checked - before.checked, 3u);
    EXPECT_EQ(api::Close(&writer), KST_OK);
  }
  // Runs `change` on an open of the dataset in another process.
  void InOtherProcess(const std::function<bool(HostHandle*)>& change) {
    ChildProcess other([&] {
      HostHandle mine = 0;
      const bool ok =
          Open(name_, 3, &mine) == KST_OK && change(&mine) && api::Close(&mine) == KST_OK;
      return ok ? 0 : 1;
    });
    ASSERT_EQ(other.Result(), 0);
  }
  static bool Put(HostHandle* handle, const std::string& key, const std::string& body) {
    HostString k(key), r(body);
    return api::Put(handle, k.cptr(), r.ptr(), &kRawPut) == KST_OK;
  }

  std::map<std::string, std::string> model_;
  std::set<std::string> ever_;  // every key the model has held
};

TEST_F(SharedCopiesTest, GetsSeeAnotherProcessesChangesOnceTheCountersMove) {
  const std::string split_keys[] = {"K150a", "K150b", "K150c", "K150d", "K150e", "K150f",
                                    "K150g", "K150h", "K150i", "K150j", "K150k", "K150l"};
  struct Change {
    const char* what;
    std::function<bool(HostHandle*)> other;  // runs in the other process
    std::function<void()> expected;          // the model after it
    bool splits = false;
  };
  const Change changes[] = {
      {"replace", [](HostHandle* h) { return Put(h, KeyOf(50), Body(KeyOf(50), 'b')); },
       [&] { model_[KeyOf(50)] = Body(KeyOf(50), 'b'); }},
      {"delete",
       [](HostHandle* h) {
         HostString k(KeyOf(60));
         return api::Delete(h, k.cptr()) == KST_OK;
       },
       [&] { model_.erase(KeyOf(60)); }},
      {"split",
       [&](HostHandle* h) {
         for (const std::string& key : split_keys) {
           if (!Put(h, key, Body(key, 'c') + std::string(60, 'c'))) return false;
         }
         return true;
       },
       [&] {
         for (const std::string& key : split_keys)
           model_[key] = Body(key, 'c') + std::string(60, 'c');
       },
       true},
      {"note",
       [](HostHandle* h) {
         HostString n("Owner"), v("other");
         return api::WriteNote(h, n.cptr(), v.cptr()) == KST_OK;
       },
       [] {}},
  };
  MakeShared();
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    PutAll();
    for (const auto& [key, body] : model_) ever_.insert(key);
    ExpectModel("before");
    const uint32_t groups_before = [&] {
      DatasetRef dataset(&handle_);
      return uint32_t{dataset.get()->header.groups_in_use};
    }();
    InOtherProcess(change.other);
    change.expected();
    for (const auto& [key, body] : model_) ever_.insert(key);
    ExpectModel("after");
    if (change.splits) {
      DatasetRef dataset(&handle_);
      EXPECT_GT(dataset.get()->header.groups_in_use, groups_before) << "the puts split groups";
    }
  }
  EXPECT_EQ(ReadNote(handle_, "Owner"), "other");
}

// The copies serve gets without a read beyond the counters'; a get that found them dropped reads
// the files and keeps nothing of what it read, and a 32-bit get with bit 15, which checks no
// counters, never reads them.
TEST_F(SharedCopiesTest, LockFreeGetsReadTheCopiesAndProveWhatTheyReadFromTheFiles) {
  MakeShared();
  PutAll();
  const int before = env_.Calls(platform::Op::kRead);
  for (const auto& [key, body] : model_) {
    HostString data;
    ASSERT_EQ(Get(0, kRawSeek, key, data.ptr()).status, KST_OK) << key;
  }
  EXPECT_EQ(env_.Calls(platform::Op::kRead) - before, static_cast<int>(model_.size()))
      << "one read of the counters a get";

  HostHandle writer = 0;
  ASSERT_EQ(Open(name_, 3, &writer), KST_OK);
  HostString k(KeyOf(70)), r(Body(KeyOf(70), 'w'));
  ASSERT_EQ(api::Put(&writer, k.cptr(), r.ptr(), &kRawPut), KST_OK);
  model_[KeyOf(70)] = Body(KeyOf(70), 'w');
  ever_.insert(KeyOf(70));
  const ReadTally tally = ReadTallies();
  ExpectModel("after the other open's put");
  EXPECT_GT(ReadTallies().checked, tally.checked) << "the gets read the files";
  EXPECT_EQ(ReadTallies().retried, tally.retried) << "nobody wrote meanwhile";
  {
    // Their groups stay out of the cache; the first-key file they loaded, proven, stays.
    DatasetRef dataset(&handle_);
    DatasetContext& c = *dataset.get();
    std::vector<uint8_t> image(c.header.group_size);
    for (uint32_t position = 1; position <= c.header.groups_in_use; ++position) {
      EXPECT_FALSE(
          c.groups.Get(PhysicalGroup(c.group_map[position - 1]), image.data(), c.header.group_size))
          << "group " << position;
    }
    EXPECT_TRUE(c.first_keys.loaded());
  }

  // Copies made again under the lock; the other open then replaces a record in place.
  PutAll();
  HostString seen;
  ASSERT_EQ(Get(0, kRawSeek, KeyOf(0), seen.ptr()).status, KST_OK);  // another group is current
  HostString r2(Body(KeyOf(70), 'x'));
  ASSERT_EQ(api::Put(&writer, k.cptr(), r2.ptr(), &kRawPut), KST_OK);
  const int16_t unchecked = static_cast<int16_t>(0x8000 | kRawSeek);
  ASSERT_EQ(Get(0, unchecked, KeyOf(70), seen.ptr()).status, KST_OK);
  EXPECT_EQ(seen.text(), Body(KeyOf(70), 'x')) << "read from the file, not the copies";
  EXPECT_EQ(api::Close(&writer), KST_OK);
}

TEST_F(SharedCopiesTest, AJournalThatCannotBeReadLeavesAGetUnproven) {
  MakeShared();
  PutAll();
  ExpectTriesThenTheLock({.op = platform::Op::kRead, .path_contains = ".ISJ", .times = 3});
}

TEST_F(SharedCopiesTest, WithoutAJournalAHeldMapLockLeavesAGetUnproven) {
  UseSetting("Journal", 0);
  MakeShared();
  PutAll();
  // The held lock as the query of each try sees it.
  ExpectTriesThenTheLock(
      {.op = platform::Op::kLock, .times = 3, .error = platform::kErrLockViolation});
}

// Every split of a dataset without spare groups grows the files; the groups the cache holds stay
// what the file holds, so the copies survive it.
TEST_F(SharedCopiesTest, TheGroupCacheOutlivesTheFilesGrowth) {
  MakeDataset("$", 3);
  for (int i = 0; i < 120; ++i) model_[KeyOf(i)] = Body(KeyOf(i), 'a');
  for (const auto& [key, body] : model_) ASSERT_EQ(PutRaw(key, body), KST_OK) << key;
  {
    DatasetRef dataset(&handle_);
    DatasetContext& c = *dataset.get();
    ASSERT_GT(c.header.groups_in_use, 4) << "the puts grew the files";
    std::vector<uint8_t> image(c.header.group_size);
    for (uint32_t position = 1; position <= c.header.groups_in_use; ++position) {
      EXPECT_TRUE(
          c.groups.Get(PhysicalGroup(c.group_map[position - 1]), image.data(), c.header.group_size))
          << "group " << position;
    }
  }
  ExpectModel("read through the copies");
}

}  // namespace
}  // namespace kdx::test
