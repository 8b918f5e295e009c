// Two shared-update opens write in turn: each must start from what the other wrote, so neither
// may work from a stale copy of a group or of the first-key file.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

class TwoWritersTest : public CallsTest {
 protected:
  int16_t PutVia(HostHandle handle, const std::string& key, const std::string& record) {
    HostString k(key), r(record);
    return api::Put(&handle, k.cptr(), r.ptr(), &kRawPut);
  }
  int16_t DeleteVia(HostHandle handle, const std::string& key) {
    HostString k(key);
    return api::Delete(&handle, k.cptr());
  }
};

TEST_F(TwoWritersTest, EachStartsFromWhatTheOtherWrote) {
  MakeDataset("X8$,$", 3);
  HostHandle other = 0;
  ASSERT_EQ(Open(name_, 3, &other), KST_OK);
  std::mt19937 random(7);
  std::map<std::string, std::string> model;
  for (int step = 0; step < 1500; ++step) {
    const HostHandle writer = step % 3 == 0 ? other : handle_;
    char key[16];
    std::snprintf(key, sizeof key, "K%03u", static_cast<unsigned>(random() % 200));
    if (random() % 4 == 0 && model.count(key) != 0) {
      ASSERT_EQ(DeleteVia(writer, key), KST_OK) << step;
      model.erase(key);
    } else {
      const std::string record = StringRecord(
          {"c" + std::to_string(random() % 9), std::string(random() % 300, 'a' + step % 26)});
      ASSERT_EQ(PutVia(writer, key, record), KST_OK) << step;
      model[key] = record;
    }
  }
  ASSERT_EQ(api::Close(&other), KST_OK);
  // A fresh open reads back exactly the model, by the primary key and by the secondary key.
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  ASSERT_EQ(Open(name_, 0, &handle_), KST_OK);
  ASSERT_EQ(Bof(0), KST_OK);
  auto expected = model.begin();
  for (GetResult r = Get(0, 0x2002); r.status == KST_OK; r = Get(0, 0x2002), ++expected) {
    ASSERT_NE(expected, model.end());
    EXPECT_EQ(r.key, expected->first);
    HostString data;
    ASSERT_EQ(Get(0, 0x4000, r.key, data.ptr()).status, KST_OK);
    EXPECT_EQ(data.text(), expected->second) << r.key;
  }
  EXPECT_EQ(expected, model.end());
  size_t secondary = 0;
  ASSERT_EQ(Bof(1), KST_OK);
  while (Get(1, 0x2002).status == KST_OK) ++secondary;
  EXPECT_EQ(secondary, model.size());
}

}  // namespace
}  // namespace kdx::test
