// Datasets whose files were damaged: every call answers with a status, nothing reads or writes
// outside its buffers (the sanitizer build watches), and no call hangs.
#include <gtest/gtest.h>

#include <random>

#include "tests/engine/api/calls_fixture.h"
#include "tests/support/dataset_checker.h"

namespace kdx::test {
namespace {

class DamagedFilesTest : public CallsTest {};

TEST_F(DamagedFilesTest, EveryCallAnswersOnDamagedFiles) {
  MakeDataset("X$*20,X12$,$", 1, 10, 1024);
  for (int i = 0; i < 60; ++i) {
    const std::string key = "K" + std::to_string(i * 7 % 60);
    ASSERT_EQ(PutRaw(key, StringRecord({"city" + std::to_string(i % 5), std::to_string(i % 7),
                                        std::string(static_cast<size_t>(i * 13 % 700), 'b')})),
              KST_OK);
  }
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  const std::string base = Path("ADDR");
  const std::string pristine[3] = {ReadWholeFile(base + ".ISD"), ReadWholeFile(base + ".ISM"),
                                   ReadWholeFile(base + ".ISF")};
  const char* extensions[3] = {".ISD", ".ISM", ".ISF"};

  std::mt19937 random(4242);
  for (int round = 0; round < 300; ++round) {
    std::string files[3] = {pristine[0], pristine[1], pristine[2]};
    const int damaged = static_cast<int>(random() % 3);
    std::string& file = files[damaged];
    for (int flips = 1 + static_cast<int>(random() % 6); flips > 0 && !file.empty(); --flips) {
      // Half of the damage goes to the header and the first group, where the fields are.
      const size_t span = random() % 2 ? std::min<size_t>(file.size(), 1200) : file.size();
      file[random() % span] = static_cast<char>(random());
    }
    if (random() % 8 == 0) file.resize(random() % (file.size() + 1));
    for (int f = 0; f < 3; ++f) WriteWholeFile(base + extensions[f], files[f]);

    HostHandle handle = 0;
    const int16_t mode = random() % 2 ? 1 : 0;
    if (Open(name_, mode, &handle) != KST_OK) continue;
    handle_ = handle;
    (void)CheckDataset(handle_);  // findings expected; it must end and stay in bounds
    for (int16_t index : {0, 1, 2}) {
      (void)Bof(index);
      for (int step = 0; step < 80 && Get(index, 0x2002).status != KST_NOT_FOUND; ++step) {
      }
      HostString raw;
      (void)Get(index, 0x4000, "K7", raw.ptr());
      (void)Eof(index);
      (void)Get(index, 0x4004, "", raw.ptr());
    }
    (void)PutRaw("K3", StringRecord({"x", "y", std::string(900, 'z')}));
    HostString key("K10");
    (void)api::Delete(&handle_, key.cptr());
    (void)api::Close(&handle_);
    handle_ = 0;
  }
}

}  // namespace
}  // namespace kdx::test
