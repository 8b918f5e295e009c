// Every call answers every input with a status: null or valid pointers holding random values,
// forged and freed string references, out-of-range numbers, structures in blocks of any size.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/engine/api/calls_fixture.h"
#include "tests/support/dataset_checker.h"

namespace kdx::test {
namespace {

class BadInputTest : public CallsTest {
 protected:
  // A host string variable: none, a live string of random bytes, freed, or forged.
  HSTR RandomString() {
    switch (random_() % 5) {
      case 0:
        return 0;
      case 1: {
        const HSTR freed = HostStrAlloc("x", 1);
        HostStrFree(freed);
        return freed;
      }
      case 2:
        return static_cast<HSTR>(random_());
      default: {
        std::string text(random_() % 40, '\0');
        for (char& ch : text) ch = "AbZ $*%&#@!X,019\x01\xFE"[random_() % 19];
        const HSTR s = HostStrAlloc(text.data(), static_cast<uint32_t>(text.size()));
        live_.push_back(s);
        return s;
      }
    }
  }
  template <typename T>
  T* Maybe(T* p) {
    return random_() % 6 == 0 ? nullptr : p;
  }
  int16_t Number() {
    static const int16_t values[] = {0,   1,      2,      3,      4,      8,      -1,    255,
                                     256, 0x1000, 0x2002, 0x4000, 0x4001, -32767, 32767, -32768};
    return random_() % 3 == 0 ? static_cast<int16_t>(random_()) : values[random_() % 16];
  }
  // A host structure, or a host string variable for raw data: a block of random size and bytes
  // (at least a string reference, since a raw call reads one from it). Only blocks bound a
  // structure exactly; an ordinary variable too small for its format is the host's own fault.
  void* Block() {
    const size_t size = sizeof(HSTR) + random_() % 80;
    auto* block = static_cast<uint8_t*>(HostBlockAlloc(size));
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(random_());
    blocks_.push_back(block);
    return block;
  }

  std::mt19937 random_{20261222};
  std::vector<HSTR> live_;
  std::vector<void*> blocks_;
};

TEST_F(BadInputTest, RandomArgumentsToEveryCall) {
  MakeDataset(kAddressDescriptor, 3);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(
        PutRaw("K" + std::to_string(i), StringRecord({"n", "a", "", "", "c", "st", "z", "p", ""})),
        KST_OK);
  }
  for (int round = 0; round < 3000; ++round) {
    HostHandle handle = random_() % 4 == 0 ? static_cast<HostHandle>(random_()) : handle_;
    HSTR a = RandomString(), b = RandomString(), c = RandomString();
    int16_t x = Number(), y = Number();
    int32_t count = static_cast<int32_t>(random_() % 7) - 3;
    int16_t no_yield = 1;
    void* data = Block();
    switch (random_() % 14) {
      case 0:
        (void)api::Get(Maybe(&handle), Maybe(&x), Maybe(&y), Maybe(&a), Maybe(&b), Maybe(&c),
                       Maybe(data));
        break;
      case 1:
        (void)api::Put(Maybe(&handle), Maybe(&a), Maybe(data), Maybe(&y));
        break;
      case 2:
        (void)api::Delete(Maybe(&handle), Maybe(&a));
        break;
      case 3:
        (void)api::Bof(Maybe(&handle), Maybe(&x));
        break;
      case 4:
        (void)api::Eof(Maybe(&handle), Maybe(&x));
        break;
      case 5:
        (void)api::WriteNote(Maybe(&handle), Maybe(&a), Maybe(&b));
        break;
      case 6:
        (void)api::ReadNote(Maybe(&handle), Maybe(&a), Maybe(&b));
        break;
      case 7:
        (void)api::Info(Maybe(&handle), Maybe(data));
        break;
      case 8:
        (void)api::Encode(Maybe(data), Maybe(&a), Maybe(&b));
        break;
      case 9:
        (void)api::Decode(Maybe(&a), Maybe(&b), Maybe(data));
        break;
      case 10:
        (void)api::Lock(Maybe(&handle), Maybe(&a));
        (void)api::Unlock(Maybe(&handle), Maybe(&a));
        break;
      case 11:
        (void)api::FetchField(Maybe(&handle), Maybe(&a), Maybe(&b), Maybe(&x), Maybe(&c),
                              Maybe(data));
        break;
      case 12:
        (void)api::StoreField(Maybe(&handle), Maybe(&a), Maybe(&b), Maybe(&x), Maybe(&c),
                              Maybe(data));
        break;
      case 13:
        (void)api::MovePtr(Maybe(&handle), Maybe(&x), Maybe(&count), Maybe(&no_yield));
        break;
    }
    for (HSTR s : {a, b, c}) HostStrFree(s);  // outputs may have replaced the inputs
  }
  for (HSTR s : live_) HostStrFree(s);
  for (void* block : blocks_) HostBlockFree(block);
  // The dataset is still sound: it closes, opens and steps through.
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  const DatasetCheck check = CheckDataset(handle_);
  EXPECT_TRUE(check.sound()) << check.Report();
}

}  // namespace
}  // namespace kdx::test
