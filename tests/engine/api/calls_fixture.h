// A dataset opened through the calls, with helpers that put raw records and read them back.
#ifndef KDX_TESTS_ENGINE_API_CALLS_FIXTURE_H_
#define KDX_TESTS_ENGINE_API_CALLS_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "tests/support/dataset_image.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {

// Mode for a put whose data variable is a host string holding the finished record. It is a
// constant object, not a literal, because the calls take each argument by address.
inline constexpr int16_t kRawPut = 0x4000;
inline constexpr const char* kAddressDescriptor = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";

class CallsTest : public EngineTest {
 protected:
  void TearDown() override {
    // A test that closes the dataset itself must set handle_ to 0 afterwards. Otherwise this
    // second close is expected to return KST_OK and fails the test.
    if (handle_ != 0) EXPECT_EQ(api::Close(&handle_), KST_OK);
    EngineTest::TearDown();
  }
  // A failed assertion here leaves just this helper, so the calling test runs on with handle_ as
  // it was.
  void MakeDataset(std::string_view descriptor, int16_t mode = 1, int16_t key_length = 10,
                   int16_t group_size = 1024) {
    ASSERT_EQ(Create(name_, key_length, group_size, 1, 0, descriptor), KST_OK);
    ASSERT_EQ(Open(name_, mode, &handle_), KST_OK);
  }
  int16_t PutRaw(std::string_view key, std::string_view record) {
    HostString k(key), r(record);
    return api::Put(&handle_, k.cptr(), r.ptr(), &kRawPut);
  }
  // KdxGet returning "status|key out|primary out", empty outputs left out.
  struct GetResult {
    int16_t status;
    std::string key;
    std::string primary;
  };
  // The outputs are new, empty variables on each call, so an empty text in the result shows what
  // the call left unset.
  GetResult Get(int16_t index, int16_t mode, std::string_view key_in = "", void* data = nullptr) {
    HostString in(key_in), key_out, primary_out;
    const int16_t status =
        api::Get(&handle_, &index, &mode, in.ptr(), key_out.ptr(), primary_out.ptr(), data);
    return {status, key_out.text(), primary_out.text()};
  }
  int16_t Bof(int16_t index) { return api::Bof(&handle_, &index); }
  int16_t Eof(int16_t index) { return api::Eof(&handle_, &index); }

  const std::string name_ = Path("addr");
  HostHandle handle_ = 0;
};

}  // namespace kdx::test

#endif  // KDX_TESTS_ENGINE_API_CALLS_FIXTURE_H_
