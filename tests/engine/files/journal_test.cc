// The rollback journal: the dataset at rest is the four files, a killed writer loses only what
// it had not committed, a failed call changes nothing, and with Sync=1 a power loss keeps what
// the last flush had.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/files/journal.h"
#include "tests/engine/api/calls_fixture.h"
#include "tests/support/dataset_checker.h"
#include "tests/support/power_loss_env.h"

namespace kdx::test {
namespace {

using platform::Op;
using Records = std::map<std::string, std::string>;

TEST(ByteRangesTest, MissingPartsAndMerging) {
  ByteRanges ranges;
  ranges.Add(10, 20);
  ranges.Add(30, 40);
  ranges.Add(20, 25);  // touches the first: merged
  struct Case {
    uint64_t begin, end;
    std::vector<std::pair<uint64_t, uint64_t>> missing;
  };
  const Case cases[] = {
      {0, 10, {{0, 10}}},
      {5, 15, {{5, 10}}},
      {10, 25, {}},
      {12, 35, {{25, 30}}},
      {0, 50, {{0, 10}, {25, 30}, {40, 50}}},
      {40, 41, {{40, 41}}},
      {7, 7, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ranges.Missing(c.begin, c.end), c.missing) << c.begin << ".." << c.end;
  }
  ranges.Add(0, 100);
  EXPECT_TRUE(ranges.Missing(0, 100).empty());
}

std::string Key(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "K%04d", i);
  return key;
}

// Records in pieces now and then, so calls write groups and split them.
std::string Body(int i, int round) {
  const size_t length = i % 5 == 0 ? 1500 + 97 * static_cast<size_t>(round % 7) : 40;
  return StringRecord(
      {"CITY" + std::to_string((i + round) % 4), std::string(length, 'a' + i % 26)});
}

class JournalTest : public CallsTest {
 protected:
  void MakeAddressless(int16_t mode) { MakeDataset("X12$,$", mode, 10, 1024); }

  bool JournalExists() const { return std::filesystem::exists(Path("ADDR.ISJ")); }

  // Every record the files hold, after the shared checker found the dataset sound.
  // REQUIRES: the files hold every change (just opened, flushed, or a shared mode).
  Records ReadAll() {
    const DatasetCheck check = CheckDataset(handle_);
    EXPECT_TRUE(check.sound()) << check.Report();
    return Records(check.records.begin(), check.records.end());
  }

  int16_t Put(int i, int round, Records* model) {
    const std::string record = Body(i, round);
    const int16_t status = PutRaw(Key(i), record);
    if (status == KST_OK && model != nullptr) (*model)[Key(i)] = record;
    return status;
  }
  int16_t Delete(int i, Records* model) {
    HostString k(Key(i));
    const int16_t status = api::Delete(&handle_, k.cptr());
    if (status == KST_OK && model != nullptr) model->erase(Key(i));
    return status;
  }

  // Runs `work` in a child that opens the dataset in `mode` and ends without closing it, as a
  // killed program would; returns the model the child committed (the child's last flush).
  Records Crash(int16_t mode, const std::function<Records(HostHandle)>& work) {
    std::string path = Path("committed.model");
    const pid_t child = ::fork();
    if (child == 0) {
      HostHandle mine = 0;
      if (Open(name_, mode, &mine) != KST_OK) _exit(2);
      handle_ = mine;
      const Records committed = work(mine);
      std::FILE* out = std::fopen(path.c_str(), "wb");
      for (const auto& [k, v] : committed) std::fprintf(out, "%s %zu\n", k.c_str(), v.size());
      std::fclose(out);
      _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Records sizes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    char key[64];
    size_t size = 0;
    while (in != nullptr && std::fscanf(in, "%63s %zu", key, &size) == 2) {
      sizes[key] = std::string(size, '?');
    }
    if (in != nullptr) std::fclose(in);
    return sizes;
  }

  // The keys whose records differ between two sets, for short failure messages.
  static std::vector<std::string> Differences(const Records& a, const Records& b) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : a) {
      auto found = b.find(k);
      if (found == b.end() || found->second != v) keys.push_back(k);
    }
    for (const auto& [k, v] : b) {
      if (a.count(k) == 0) keys.push_back(k);
    }
    return keys;
  }

  // Record sizes by key, to compare with what Crash returns.
  static Records Sizes(const Records& records) {
    Records sizes;
    for (const auto& [k, v] : records) sizes[k] = std::string(v.size(), '?');
    return sizes;
  }
};

TEST_F(JournalTest, AtRestTheDatasetIsTheFourFiles) {
  for (const int16_t mode : {1, 3}) {
    SCOPED_TRACE(mode);
    MakeAddressless(mode);
    HostHandle second = 0;
    if (mode == 3) ASSERT_EQ(Open(name_, 3, &second), KST_OK);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(Put(i, 0, nullptr), KST_OK);
    if (mode == 3) {
      EXPECT_TRUE(JournalExists()) << "kept empty between calls";
      ASSERT_EQ(api::Close(&second), KST_OK);
    }
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
    EXPECT_FALSE(JournalExists());
    ASSERT_EQ(Kill(name_), KST_OK);
  }
}

TEST_F(JournalTest, JournalOffWritesNoJournal) {
  UseSetting("Journal", 0);
  MakeAddressless(3);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Put(i, 0, nullptr), KST_OK);
  EXPECT_FALSE(JournalExists());
}

// A writer that is killed loses what it did since its last flush, and nothing else.
TEST_F(JournalTest, AKilledExclusiveWriterRollsBackToItsLastFlush) {
  MakeAddressless(1);
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  const Records committed = Crash(1, [&](HostHandle mine) {
    Records model;
    for (int i = 0; i < 40; ++i) (void)Put(i, 1, &model);
    if (api::Flush(&mine) != KST_OK) _exit(3);
    const Records flushed = model;
    for (int i = 0; i < 40; i += 2) (void)Delete(i, &model);
    for (int i = 40; i < 80; ++i) (void)Put(i, 2, &model);
    return flushed;
  });
  EXPECT_TRUE(JournalExists()) << "the unflushed calls wrote over committed groups";
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  EXPECT_EQ(Differences(Sizes(ReadAll()), committed), std::vector<std::string>{});
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  EXPECT_FALSE(JournalExists());
}

// A read-only open rolls a hot journal back when it can open the files for writing, and refuses
// the dataset when it cannot.
TEST_F(JournalTest, AReadOnlyOpenRollsBackOrRefuses) {
  MakeAddressless(1);
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  const Records committed = Crash(1, [&](HostHandle mine) {
    Records model;
    for (int i = 0; i < 30; ++i) (void)Put(i, 1, &model);
    if (api::Flush(&mine) != KST_OK) _exit(3);
    const Records flushed = model;
    for (int i = 0; i < 30; ++i) (void)Put(i, 5, &model);
    return flushed;
  });
  ASSERT_TRUE(JournalExists());
  // The second open of the data file is the rollback's (the first asks whether it exists).
  env_.AddRule({.op = Op::kOpen,
                .path_contains = ".ISD",
                .skip = 1,
                .times = 1,
                .error = platform::kErrAccessDenied});
  EXPECT_EQ(Open(name_, 0, &handle_), KST_ACCESS_DENIED);
  EXPECT_TRUE(JournalExists());
  env_.Reset();
  env_.UseProfileTable(true);
  ASSERT_EQ(Open(name_, 0, &handle_), KST_OK);
  EXPECT_EQ(Differences(Sizes(ReadAll()), committed), std::vector<std::string>{});
  EXPECT_FALSE(JournalExists());
}

TEST_F(JournalTest, KillRemovesAHotJournal) {
  MakeAddressless(1);
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  (void)Crash(1, [&](HostHandle) {
    for (int i = 0; i < 30; ++i) (void)Put(i, 1, nullptr);
    return Records{};
  });
  ASSERT_TRUE(JournalExists());
  ASSERT_EQ(Kill(name_), KST_OK);
  EXPECT_FALSE(JournalExists());
  EXPECT_EQ(Create(name_, 10, 1024, 1, 0, "X12$,$"), KST_OK);
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  EXPECT_TRUE(ReadAll().empty());
}

// A shared writer that dies with its rollback unwritten leaves a hot journal; the next call of
// another program rolls it back as soon as it holds the map lock.
TEST_F(JournalTest, TheNextSharedCallRollsBackWhatADeadWriterLeft) {
  MakeAddressless(3);
  Records model;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Put(i, 0, &model), KST_OK);
  const pid_t child = ::fork();
  if (child == 0) {
    HostHandle mine = 0;
    if (Open(name_, 3, &mine) != KST_OK) _exit(2);
    handle_ = mine;
    // The group and the journal are written; the header is not, nor the rollback's header.
    env_.AddRule({.op = Op::kWrite,
                  .path_contains = ".ISM",
                  .times = -1,
                  .error = platform::kErrAccessDenied});
    _exit(Put(31, 3, nullptr) == KST_DISK_ERROR ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::error_code error;
  ASSERT_GT(std::filesystem::file_size(Path("ADDR.ISJ"), error), 0u) << "the journal is hot";
  ASSERT_EQ(Put(40, 1, &model), KST_OK);
  EXPECT_EQ(Differences(ReadAll(), model), std::vector<std::string>{});
}

// A repair rebuilds from the files as the last commit left them.
TEST_F(JournalTest, ARepairRollsAHotJournalBackFirst) {
  MakeAddressless(1);
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  const Records committed = Crash(1, [&](HostHandle mine) {
    Records model;
    for (int i = 0; i < 30; ++i) (void)Put(i, 1, &model);
    if (api::Flush(&mine) != KST_OK) _exit(3);
    const Records flushed = model;
    for (int i = 0; i < 30; ++i) (void)Put(i, 5, &model);
    return flushed;
  });
  ASSERT_TRUE(JournalExists());
  HostString name(name_);
  const int16_t rebuild = 0;
  ASSERT_EQ(api::Fix(name.cptr(), &rebuild), KST_OK);
  EXPECT_FALSE(JournalExists());
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  EXPECT_EQ(Differences(Sizes(ReadAll()), committed), std::vector<std::string>{});
}

// The fault loops: the Nth write or read of a call fails, once or for good, for every N until
// the call completes. A call that fails leaves the dataset as it was before the call; when even
// its undo cannot be written (for good), the next call (shared) or the next open (exclusive)
// rolls back, to the state before the call or to the last flush.
struct FaultCase {
  int16_t mode;
  Op op;
  int times;
};

class JournalFaultTest : public JournalTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(JournalFaultTest, AFailedCallChangesNothing) {
  const FaultCase& p = GetParam();
  // With room for one group the exclusive mode's write-back writes (and the journal reads
  // originals) between the calls; more room and these calls read nothing at all.
  if (p.mode == 1 && p.op == Op::kRead) UseSetting("GroupCache", 1);
  MakeAddressless(p.mode);
  Records model;
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Put(i, 0, &model), KST_OK);
  ASSERT_EQ(api::Flush(&handle_), KST_OK);
  Records flushed = model;
  // A put of a record in pieces that splits, a replace, a delete of a record in pieces.
  const std::function<int16_t(Records*)> calls[] = {
      [&](Records* m) { return Put(31, 3, m); },
      [&](Records* m) { return Put(7, 4, m); },
      [&](Records* m) { return Delete(10, m); },
      [&](Records* m) { return Put(45, 1, m); },
  };
  int failures = 0;
  for (const auto& call : calls) {
    // An unflushed change before the faulted call, which the exclusive mode's undo keeps.
    ASSERT_EQ(Put(50 + failures % 7, 9, &model), KST_OK);
    for (int n = 0;; ++n) {
      ASSERT_LT(n, 400) << "the call never completed";
      env_.AddRule({.op = p.op, .skip = n, .times = p.times, .error = platform::kErrAccessDenied});
      const int16_t status = call(&model);
      env_.Reset();
      env_.UseProfileTable(true);
      if (status == KST_OK) break;
      ++failures;
      SCOPED_TRACE("failure " + std::to_string(n) + " status " + std::to_string(status));
      if (p.mode == 1 && Put(99, 0, nullptr) == KST_DISK_ERROR) {
        // The undo could not be written: the open refuses changes, its close commits nothing,
        // and the next open rolls back to the last flush.
        EXPECT_NE(api::Close(&handle_), KST_OK);
        ASSERT_EQ(Open(name_, p.mode, &handle_), KST_OK);
        model = flushed;
      } else if (p.mode == 1) {
        HostString k(Key(99));
        ASSERT_EQ(api::Delete(&handle_, k.cptr()), KST_OK);
        ASSERT_EQ(api::Flush(&handle_), KST_OK);  // the checker reads the files
        flushed = model;
      } else {
        (void)ReadNote(handle_, "none");  // takes the map lock, which rolls a hot journal back
      }
      ASSERT_EQ(Differences(ReadAll(), model), std::vector<std::string>{});
    }
    ASSERT_EQ(api::Flush(&handle_), KST_OK);
    flushed = model;
  }
  EXPECT_GT(failures, 0);
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  ASSERT_EQ(Open(name_, p.mode, &handle_), KST_OK);
  EXPECT_EQ(Differences(ReadAll(), model), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, JournalFaultTest,
                         ::testing::Values(FaultCase{1, Op::kWrite, 1},
                                           FaultCase{1, Op::kWrite, -1}, FaultCase{1, Op::kRead, 1},
                                           FaultCase{3, Op::kWrite, 1},
                                           FaultCase{3, Op::kWrite, -1},
                                           FaultCase{3, Op::kRead, 1}),
                         [](const auto& info) {
                           return "Mode" + std::to_string(info.param.mode) +
                                  (info.param.op == Op::kWrite ? "Write" : "Read") +
                                  (info.param.times == 1 ? "Once" : "ForGood");
                         });

// Power loss: every write not yet fsynced is dropped. With Sync=1 what the last flush had stays;
// with Sync=2 every acknowledged call of a shared open stays.
struct PowerCase {
  int16_t mode;
  int sync;
  bool keeps_every_call;
};

class PowerLossTest : public JournalTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PowerLossTest, WhatTheSyncLevelPromisesSurvives) {
  const PowerCase& p = GetParam();
  MakeAddressless(p.mode);
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  const pid_t child = ::fork();
  if (child == 0) {
    UnloadLibrary();
    PowerLossEnv power;
    power.UseProfileTable(true);
    power.SetProfileValue("Sync", p.sync);
    LoadLibrary(&power);
    Records model;
    bool ok = Open(name_, p.mode, &handle_) == KST_OK;
    for (int i = 0; ok && i < 30; ++i) ok = Put(i, 1, &model) == KST_OK;
    ok = ok && api::Flush(&handle_) == KST_OK;
    const Records flushed = model;
    for (int i = 0; ok && i < 30; i += 3) ok = Delete(i, &model) == KST_OK;
    for (int i = 30; ok && i < 60; ++i) ok = Put(i, 2, &model) == KST_OK;
    power.CutPower();
    const Records& expected = p.keeps_every_call ? model : flushed;
    std::FILE* out = std::fopen(Path("expected.model").c_str(), "wb");
    for (const auto& [k, v] : Sizes(expected)) std::fprintf(out, "%s %zu\n", k.c_str(), v.size());
    std::fclose(out);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Records expected;
  std::FILE* in = std::fopen(Path("expected.model").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char key[64];
  size_t size = 0;
  while (std::fscanf(in, "%63s %zu", key, &size) == 2) expected[key] = std::string(size, '?');
  std::fclose(in);
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  EXPECT_EQ(Differences(Sizes(ReadAll()), expected), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Levels, PowerLossTest,
                         ::testing::Values(PowerCase{1, 1, false}, PowerCase{3, 1, false},
                                           PowerCase{3, 2, true}),
                         [](const auto& info) {
                           return "Mode" + std::to_string(info.param.mode) + "Sync" +
                                  std::to_string(info.param.sync);
                         });

}  // namespace
}  // namespace kdx::test
