// The Nth read or write of an operation fails, for N = 0, 1, 2, ... until the operation
// completes without meeting the fault; once (the disk recovers) and for good (every later
// transfer of that kind fails too). Each time the dataset is reopened and checked: it opens,
// every walk ends, every record the operation did not touch reads back as before, and an
// operation that answered KST_OK (and whose close answered KST_OK) did all it was asked to.
//
// Without a journal a failed operation may leave the records it touched half changed
// (ExpectAfterFault). With it (the default) the loops ask more (ExpectAfterFaultJournaled): the
// dataset is sound and holds exactly what it held before the operation, or, when the operation
// answered KST_OK, what it holds after it (an exclusive open whose close failed commits nothing,
// so it may also hold the dataset as before).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "tests/engine/api/calls_fixture.h"
#include "tests/support/dataset_checker.h"

namespace kdx::test {
namespace {

using platform::Op;

std::string KeyOf(int i) {
  char key[8];
  std::snprintf(key, sizeof key, "M%03d", i);
  return key;
}

// Records of a city (the secondary key) and a body; every seventh in pieces, and M045 in so many
// that two of them fill a group of their own.
std::string RecordOf(int i) {
  const size_t body = i == 45 ? 2200 : i % 7 == 3 ? 1300 : 40 + i % 5;
  return StringRecord({"city" + std::to_string(i % 6), std::string(body, 'a' + i % 26)});
}

struct Operation {
  const char* name;
  std::set<std::string> touched;  // the records it changes
  // Run before the fault is armed (nothing for most).
  std::function<int16_t(HostHandle*)> prepare;
  std::function<int16_t(HostHandle*)> run;
  bool closes = false;  // the operation is the close itself
  // What a completed operation leaves under each touched key: the record, or none.
  std::map<std::string, std::optional<std::string>> outcome;
  int groups = 0;  // groups it takes (split) or gives back (release), when that is its point
  // A release failing for good between moving the last group into the freed slot and writing the
  // map leaves a first-key record out of step with the map: searches may then miss untouched
  // records until a repair. Only a journal mends that; until then the dataset need only open and
  // every walk end.
  bool survives_for_good = true;
  // The operation writes what an earlier call left in memory (a flush, a close): when it fails,
  // that call stays, and the close after it may still write it.
  bool writes_earlier = false;
};

int16_t Put(HostHandle* handle, const std::string& key, const std::string& record) {
  HostString k(key), r(record);
  return api::Put(handle, k.cptr(), r.ptr(), &kRawPut);
}
int16_t Delete(HostHandle* handle, const std::string& key) {
  HostString k(key);
  return api::Delete(handle, k.cptr());
}

const std::string kNew = StringRecord({"cityX", std::string(1300, 'n')});  // in pieces
const std::string kSmall = StringRecord({"cityY", std::string(60, 's')});  // one entry

std::vector<Operation> Operations() {
  const auto none = [](HostHandle*) { return int16_t{KST_OK}; };
  return {
      {"a put of a record in pieces",
       {"M020x"},
       none,
       [](HostHandle* h) { return Put(h, "M020x", kNew); },
       false,
       {{"M020x", kNew}}},
      {"a replace",
       {"M030"},
       none,
       [](HostHandle* h) { return Put(h, "M030", kNew); },
       false,
       {{"M030", kNew}}},
      {"a delete of a record in pieces",
       {"M024"},
       none,
       [](HostHandle* h) { return Delete(h, "M024"); },
       false,
       {{"M024", std::nullopt}}},
      {"a delete that releases a group",
       {"M045"},
       none,
       [](HostHandle* h) { return Delete(h, "M045"); },
       false,
       {{"M045", std::nullopt}},
       -1,
       false},
      // Appended records fill their groups, so one put into the middle splits a full group.
      {"a split",
       {"M005x"},
       none,
       [](HostHandle* h) { return Put(h, "M005x", kSmall); },
       false,
       {{"M005x", kSmall}},
       1},
      // A record in one entry: an exclusive open keeps its group in memory for the flush or the
      // close to write.
      {"a flush",
       {"M040x"},
       [](HostHandle* h) { return Put(h, "M040x", kSmall); },
       [](HostHandle* h) { return api::Flush(h); },
       false,
       {{"M040x", kSmall}},
       0,
       true,
       true},
      {"a close",
       {"M050x"},
       [](HostHandle* h) { return Put(h, "M050x", kSmall); },
       [](HostHandle* h) { return api::Close(h); },
       true,
       {{"M050x", kSmall}},
       0,
       true,
       true},
  };
}

class FaultLoopsTest : public CallsTest {
 protected:
  // A fresh dataset of 60 records, reopened in `mode`.
  void Fill(int16_t mode) {
    if (handle_ != 0) ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
    if (FileExistsAt(Path("ADDR.ISD"))) ASSERT_EQ(Kill(name_), KST_OK);
    MakeDataset("X$*20,$");
    for (int i = 0; i < 60; ++i) ASSERT_EQ(PutRaw(KeyOf(i), RecordOf(i)), KST_OK);
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    ASSERT_EQ(Open(name_, mode, &handle_), KST_OK);
  }
  void Disarm() {
    env_.Reset();
    env_.UseProfileTable(true);
    env_.CaptureTrace(true);
  }

  // The loop for one operation, one kind of transfer, once or for good.
  void RunFaultLoop(const Operation& operation, int16_t mode, Op io, bool for_good) {
    for (int n = 0; n < 400; ++n) {
      SCOPED_TRACE(std::string(operation.name) + (io == Op::kRead ? ", read " : ", write ") +
                   std::to_string(n) + (for_good ? " and all after" : "") +
                   (mode == 3 ? ", shared" : ""));
      Fill(mode);
      const DatasetCheck before = CheckDataset(handle_);
      ASSERT_TRUE(before.sound()) << before.Report();
      ASSERT_EQ(operation.prepare(&handle_), KST_OK);

      Disarm();
      env_.AddRule(
          {.op = io, .skip = n, .times = for_good ? -1 : 1, .error = platform::kErrAccessDenied});
      const int16_t status = operation.run(&handle_);
      const int16_t closed = operation.closes ? status : api::Close(&handle_);
      const bool met = env_.Calls(io) > n;
      handle_ = 0;
      Disarm();
      ASSERT_EQ(Open(name_, 1, &handle_), KST_OK) << "the dataset opens after the fault";
      if (journal_) {
        ExpectAfterFaultJournaled(operation, before, CheckDataset(handle_), status, closed, met);
      } else {
        ExpectAfterFault(operation, before, CheckDataset(handle_), status, closed, met, for_good);
      }
      if (!met) return;
    }
    ADD_FAILURE() << operation.name << " never completes";
  }

  static void ExpectAfterFaultJournaled(const Operation& operation, const DatasetCheck& before,
                                        const DatasetCheck& after, int16_t status, int16_t closed,
                                        bool met) {
    EXPECT_TRUE(after.sound()) << after.Report();
    std::map<std::string, std::string> done = before.records;
    for (const auto& [key, record] : operation.outcome) {
      if (record) {
        done[key] = *record;
      } else {
        done.erase(key);
      }
    }
    const bool as_before = after.records == before.records;
    const bool as_done = after.records == done;
    if (status == KST_OK && closed == KST_OK) {
      EXPECT_TRUE(as_done) << "the operation answered KST_OK";
    } else if (status == KST_OK || operation.writes_earlier) {
      EXPECT_TRUE(as_before || as_done) << "neither before nor after the operation";
    } else {
      EXPECT_TRUE(as_before) << "a failed operation changed the dataset (" << status << ")";
    }
    EXPECT_TRUE(met || (status == KST_OK && closed == KST_OK)) << status << "/" << closed;
  }

  bool journal_ = true;

  // What a failed operation may leave without a journal. Failing once (the disk recovers and the
  // close writes what the operation kept in memory): findings only about the records it touched,
  // and the counts. Failing for good, a split or a release may be cut between writing a group
  // and writing the map, which leaves entries in two groups; then nothing may be lost silently:
  // the group structure, the map and the first-key records stay sound, and every untouched record
  // reads back as before or its read reports the damage (never "not found", never other bytes).
  static void ExpectAfterFault(const Operation& operation, const DatasetCheck& before,
                               const DatasetCheck& after, int16_t status, int16_t closed, bool met,
                               bool for_good) {
    if (for_good && !operation.survives_for_good) return;
    if (for_good) {
      for (const Fault& f : after.faults) {
        const bool structural =
            f.kind == Finding::kFiles || f.kind == Finding::kGroup || f.kind == Finding::kFirstKey;
        const bool silent =
            f.kind == Finding::kSeek && (f.status == KST_OK || f.status == KST_NOT_FOUND);
        EXPECT_TRUE(operation.touched.count(f.key) != 0 || (!structural && !silent))
            << f.key << ": " << f.what;
      }
    } else {
      EXPECT_TRUE(after.SoundExceptFor(operation.touched)) << after.Report();
    }
    for (const auto& [key, record] : before.records) {
      if (operation.touched.count(key) != 0) continue;
      const bool reported = std::any_of(
          after.faults.begin(), after.faults.end(),
          [&](const Fault& f) { return for_good && f.kind == Finding::kSeek && f.key == key; });
      const auto found = after.records.find(key);
      EXPECT_TRUE(reported || (found != after.records.end() && found->second == record))
          << key << " changed";
    }
    // Answered KST_OK to the end: then it did what it was asked, and the dataset is sound.
    if (status == KST_OK && closed == KST_OK) {
      EXPECT_TRUE(after.sound()) << (met ? "a failed transfer went unreported\n" : "")
                                 << after.Report();
      for (const auto& [key, record] : operation.outcome) {
        const auto found = after.records.find(key);
        EXPECT_EQ(found == after.records.end() ? std::nullopt : std::optional(found->second),
                  record)
            << key;
      }
    }
    EXPECT_TRUE(met || (status == KST_OK && closed == KST_OK)) << status << "/" << closed;
  }
};

// The split takes a group and the release gives one back, so the loops cover both.
TEST_F(FaultLoopsTest, TheSplitAndTheReleaseChangeTheGroups) {
  for (const Operation& operation : Operations()) {
    if (operation.groups == 0) continue;
    SCOPED_TRACE(operation.name);
    Fill(1);
    const int groups = ReadDatasetHeader(Path("ADDR")).groups_in_use;
    ASSERT_EQ(operation.run(&handle_), KST_OK);
    ASSERT_EQ(api::Flush(&handle_), KST_OK);
    EXPECT_EQ(ReadDatasetHeader(Path("ADDR")).groups_in_use, groups + operation.groups);
  }
}

TEST_F(FaultLoopsTest, EachTransferOfEachOperationFailingOnce) {
  for (const Operation& operation : Operations()) {
    for (const int16_t mode : {int16_t{1}, int16_t{3}}) {
      RunFaultLoop(operation, mode, Op::kWrite, false);
      RunFaultLoop(operation, mode, Op::kRead, false);
    }
  }
}

TEST_F(FaultLoopsTest, EachTransferOfEachOperationFailingForGood) {
  for (const Operation& operation : Operations()) {
    for (const int16_t mode : {int16_t{1}, int16_t{3}}) {
      RunFaultLoop(operation, mode, Op::kWrite, true);
      RunFaultLoop(operation, mode, Op::kRead, true);
    }
  }
}

// A cache of one group: the exclusive open's write-back writes parked groups to make room in
// the middle of every operation, and an operation that fails there undoes them too.
TEST_F(FaultLoopsTest, WithACacheOfOneGroupEachTransferFailingOnceOrForGood) {
  UseSetting("GroupCache", 1);
  for (const Operation& operation : Operations()) {
    for (const bool for_good : {false, true}) {
      RunFaultLoop(operation, 1, Op::kWrite, for_good);
      RunFaultLoop(operation, 1, Op::kRead, for_good);
    }
  }
}

// The same loops with the journal off: the four files alone, as documented.
TEST_F(FaultLoopsTest, WithoutTheJournalEachTransferFailingOnceOrForGood) {
  UseSetting("Journal", 0);
  journal_ = false;
  for (const Operation& operation : Operations()) {
    for (const int16_t mode : {int16_t{1}, int16_t{3}}) {
      for (const bool for_good : {false, true}) {
        RunFaultLoop(operation, mode, Op::kWrite, for_good);
        RunFaultLoop(operation, mode, Op::kRead, for_good);
      }
    }
  }
}

}  // namespace
}  // namespace kdx::test
