// The journal knows itself: a hot journal left by a killed writer rolls back exactly when it is
// whole (a torn tail past what its header counts included), and is refused with KST_BAD_FILE,
// the files left byte for byte as the crash left them, when it is cut, zeroed, has a byte
// flipped anywhere its header counts, or is another dataset's. Every open mode meets the table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/files/journal_format.h"
#include "tests/engine/api/calls_fixture.h"
#include "tests/support/dataset_checker.h"

namespace kdx::test {
namespace {

using platform::Op;
using Bytes = std::string;
using Records = std::map<std::string, std::string>;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Damage {
  std::string name;
  Bytes journal;
  bool refused;  // false: rolled back exactly
};

// Where each record the header counts begins, and where they end.
std::vector<size_t> RecordStarts(const Bytes& journal, size_t* end) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(journal.data());
  const std::optional<JournalHeader> header = DecodeJournalHeader(bytes);
  std::vector<size_t> starts;
  *end = kJournalHeaderSize + (header ? header->bytes : 0);
  for (size_t at = kJournalHeaderSize; at < *end;) {
    starts.push_back(at);
    at += DecodeRecordHead(bytes + at).RecordSize();
  }
  return starts;
}

Bytes Flipped(Bytes journal, size_t at) {
  journal[at] = static_cast<char>(journal[at] ^ 0x5A);
  return journal;
}

Bytes Zeroed(Bytes journal, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) journal[i] = '\0';
  return journal;
}

std::vector<Damage> Damages(const Bytes& journal, const Bytes& foreign) {
  size_t end = 0;
  const std::vector<size_t> starts = RecordStarts(journal, &end);
  std::vector<Damage> damages = {
      {"whole", journal, false},
      // A record cut short past what the header counts: a writer killed while appending it.
      {"torn tail", journal + journal.substr(kJournalHeaderSize, 30), false},
      {"zeroed", Bytes(journal.size(), '\0'), true},
      {"header zeroed", Zeroed(journal, 0, kJournalHeaderSize), true},
      {"another dataset's", foreign, true},
  };
  for (const size_t length : {size_t{1}, size_t{16}, kJournalHeaderSize - 1}) {
    damages.push_back(
        {"cut in the header to " + std::to_string(length), journal.substr(0, length), true});
  }
  for (size_t at = 0; at < kJournalHeaderSize; ++at) {
    damages.push_back(
        {"header byte " + std::to_string(at) + " flipped", Flipped(journal, at), true});
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t start = starts[i];
    const size_t next = i + 1 < starts.size() ? starts[i + 1] : end;
    const std::string record = "record " + std::to_string(i);
    damages.push_back({"cut before " + record, journal.substr(0, start), true});
    damages.push_back({"cut inside " + record, journal.substr(0, (start + next) / 2), true});
    damages.push_back({record + " zeroed", Zeroed(journal, start, next), true});
    // Its file, its sequence, its first original byte (or its length), its checksum.
    for (const size_t at : {start + 1, start + 17, start + kRecordHeadSize, next - 1}) {
      damages.push_back({record + " byte " + std::to_string(at - start) + " flipped",
                         Flipped(journal, at), true});
    }
  }
  damages.push_back({"cut after the last record", journal.substr(0, end), false});
  return damages;
}

class JournalDamageTest : public CallsTest, public ::testing::WithParamInterface<int16_t> {
 protected:
  static constexpr std::array<char, 4> kFiles = {'D', 'M', 'F', 'J'};

  // The files of the dataset `name` (its last component upper-cased, as the engine names them).
  std::string File(const std::string& name, char letter) const {
    const size_t slash = name.rfind('/') + 1;
    std::string upper = name;
    for (size_t i = slash; i < upper.size(); ++i) {
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    }
    return upper + ".IS" + letter;
  }

  // Records in pieces now and then, so calls write several groups and split them.
  static std::string Body(int i, int round) {
    const size_t length = i % 4 == 0 ? 1300 + 61 * static_cast<size_t>(round % 5) : 60;
    return std::string(length, static_cast<char>('a' + (i + round) % 26));
  }
  int16_t Put(int i, int round) {
    char key[16];
    std::snprintf(key, sizeof key, "K%04d", i);
    return PutRaw(key, Body(i, round));
  }

  // A dataset `name` of 40 records, closed; what it holds.
  Records MakeCommitted(const std::string& name, int16_t key_length) {
    EXPECT_EQ(Create(name, key_length, 1024, 1, 0, "$"), KST_OK);
    EXPECT_EQ(Open(name, 1, &handle_), KST_OK);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(Put(i, 0), KST_OK);
    EXPECT_EQ(api::Flush(&handle_), KST_OK);
    const DatasetCheck check = CheckDataset(handle_);
    EXPECT_TRUE(check.sound()) << check.Report();
    EXPECT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
    return Records(check.records.begin(), check.records.end());
  }

  // A child writes in `mode` and ends without closing, leaving a hot journal: mode 1 after
  // unflushed calls that wrote groups in place, mode 3 in a call whose header write and undo
  // both failed.
  void LeaveHotJournal(const std::string& name, int16_t mode) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (Open(name, mode, &handle_) != KST_OK) _exit(2);
      if (mode == 1) {
        for (int i = 0; i < 60; ++i) (void)Put(i, 1);
        _exit(0);
      }
      env_.AddRule({.op = Op::kWrite,
                    .path_contains = ".ISM",
                    .times = -1,
                    .error = platform::kErrAccessDenied});
      _exit(Put(3, 2) == KST_DISK_ERROR ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    size_t end = 0;
    ASSERT_FALSE(RecordStarts(ReadBytes(File(name, 'J')), &end).empty()) << "the journal is hot";
  }

  std::array<Bytes, 4> Snapshot() const {
    std::array<Bytes, 4> files;
    for (size_t i = 0; i < kFiles.size(); ++i) files[i] = ReadBytes(File(name_, kFiles[i]));
    return files;
  }
  void Restore(const std::array<Bytes, 4>& files) const {
    for (size_t i = 0; i < kFiles.size(); ++i) WriteBytes(File(name_, kFiles[i]), files[i]);
  }
};

TEST_P(JournalDamageTest, RolledBackExactlyOrRefusedWithTheFilesAsTheCrashLeftThem) {
  UseSetting("GroupCache", 1);  // mode 1 writes groups in place between its calls
  const Records committed = MakeCommitted(name_, 10);
  LeaveHotJournal(name_, GetParam());
  const std::array<Bytes, 4> crashed = Snapshot();
  const std::string other = Path("other");
  (void)MakeCommitted(other, 12);
  LeaveHotJournal(other, 1);
  const Bytes foreign = ReadBytes(File(other, 'J'));

  for (const Damage& damage : Damages(crashed[3], foreign)) {
    for (const int16_t opener : {0, 1, 3}) {
      SCOPED_TRACE(damage.name + ", opened in mode " + std::to_string(opener));
      std::array<Bytes, 4> left = crashed;
      left[3] = damage.journal;
      Restore(left);
      const int16_t status = Open(name_, opener, &handle_);
      if (damage.refused) {
        EXPECT_EQ(status, KST_BAD_FILE);
        EXPECT_TRUE(Snapshot() == left) << "the files changed";
        if constexpr (kBuild16) {
          const HostHandle library = 0;
          int16_t extended = 0;
          ASSERT_EQ(api::ExtendedError(&library, &extended), KST_OK);
          EXPECT_EQ(extended, 97) << "the extended error names the journal";
        }
        if (status == KST_OK) ASSERT_EQ(api::Close(&handle_), KST_OK);
        handle_ = 0;
        continue;
      }
      ASSERT_EQ(status, KST_OK);
      const DatasetCheck check = CheckDataset(handle_);
      EXPECT_TRUE(check.sound()) << check.Report();
      EXPECT_TRUE(Records(check.records.begin(), check.records.end()) == committed);
      ASSERT_EQ(api::Close(&handle_), KST_OK);
      handle_ = 0;
    }
  }
}

// A repair refuses a damaged journal unless told what to do: put back the records before the
// first damaged one, or leave the files as the crash left them; either way it rebuilds the map,
// the journal goes and the dataset opens. With only the header damaged every record is whole,
// and putting them back restores the dataset exactly.
TEST_P(JournalDamageTest, ARepairOffersTheWayOut) {
  UseSetting("GroupCache", 1);
  const Records committed = MakeCommitted(name_, 10);
  LeaveHotJournal(name_, GetParam());
  const std::array<Bytes, 4> crashed = Snapshot();
  size_t end = 0;
  const size_t last = RecordStarts(crashed[3], &end).back();
  struct Case {
    const char* damage;
    size_t flipped;
    int16_t mode;
    int16_t status;
    bool exact;
  };
  const Case cases[] = {
      {"header", 35, 0, KST_BAD_FILE, false},
      {"header", 35, 0x100, KST_OK, true},
      {"header", 35, 0x200, KST_OK, false},
      {"header", 35, 0x301, KST_BAD_PARAMETER_VALUE, false},
      {"last record", last + kRecordHeadSize, 0, KST_BAD_FILE, false},
      {"last record", last + kRecordHeadSize, 0x101, KST_OK, false},
      {"last record", last + kRecordHeadSize, 0x200, KST_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.damage) + " damaged, mode " + std::to_string(c.mode));
    std::array<Bytes, 4> left = crashed;
    left[3] = Flipped(left[3], c.flipped);
    Restore(left);
    HostString name(name_);
    EXPECT_EQ(api::Fix(name.cptr(), &c.mode), c.status);
    if (c.status != KST_OK) {
      EXPECT_TRUE(Snapshot() == left) << "the files changed";
      continue;
    }
    EXPECT_FALSE(std::ifstream(File(name_, 'J')).good()) << "the journal stays";
    ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
    if (c.exact) {
      const DatasetCheck check = CheckDataset(handle_);
      EXPECT_TRUE(check.sound()) << check.Report();
      EXPECT_TRUE(Records(check.records.begin(), check.records.end()) == committed);
    }
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, JournalDamageTest, ::testing::Values(1, 3),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
}  // namespace kdx::test
