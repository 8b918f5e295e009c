// Host memory blocks and the bounds HostBlockQuery reports for any address.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "kdx/hostrt.h"

namespace {

// Serves as an address in static storage, and its value shows whether a mistaken free wrote to it.
int g_global = 7;

struct Bounds {
  const void* base = nullptr;
  size_t size = 0;
};

// True only for a result of exactly 1. Tests that expect an address not to be found call
// HostBlockQuery directly, because they require exactly 0.
bool Query(const void* address, Bounds* bounds) {
  return HostBlockQuery(address, &bounds->base, &bounds->size) == 1;
}

// The range is half open: with base 100 and size 24, address 123 is inside and 124 is not.
// Comparing the distance avoids computing base + size, which could overflow, and the first test
// keeps the unsigned subtraction from wrapping. A size of 0 contains nothing.
bool Contains(const Bounds& bounds, const void* address) {
  const auto low = reinterpret_cast<uintptr_t>(bounds.base);
  const auto at = reinterpret_cast<uintptr_t>(address);
  return at >= low && at - low < bounds.size;
}

size_t PageSize() {
  return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// A mapping of `pages` pages, unmapped on scope exit.
class Mapping {
 public:
  explicit Mapping(size_t pages, int protection = PROT_READ | PROT_WRITE)
      : size_(pages * PageSize()) {
    void* at = ::mmap(nullptr, size_, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, not null. Turning it into null lets ok() and the
    // destructor use one simple test.
    base_ = at == MAP_FAILED ? nullptr : static_cast<char*>(at);
  }
  ~Mapping() {
    if (base_ != nullptr) ::munmap(base_, size_);
  }
  // A copy would unmap the same range a second time, perhaps after something else had been mapped
  // there.
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // An index equal to the number of pages is allowed and gives the end of the mapping. Use it only
  // after ok() has returned true.
  char* Page(size_t index) const { return base_ + index * PageSize(); }
  bool ok() const { return base_ != nullptr; }

 private:
  char* base_;
  size_t size_;
};

TEST(HostBlocks, AllocIsZeroFilled) {
  for (const size_t size : {size_t{1}, size_t{7}, size_t{64}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    // Dirty a block first, so a recycled one would show its old bytes.
    auto* dirty = static_cast<unsigned char*>(HostBlockAlloc(size));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xA5, size);
    HostBlockFree(dirty);

    auto* block = static_cast<unsigned char*>(HostBlockAlloc(size));
    ASSERT_NE(block, nullptr);
    // Counted first and checked once, so a bad block of a megabyte gives one failure and not one
    // for each byte.
    size_t nonzero = 0;
    for (size_t i = 0; i < size; ++i) nonzero += block[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    HostBlockFree(block);
  }
}

TEST(HostBlocks, QueryInsideABlockReportsItsExactBounds) {
  for (const size_t size : {size_t{1}, size_t{2}, size_t{28}, size_t{4097}, size_t{100'000}}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    auto* block = static_cast<char*>(HostBlockAlloc(size));
    ASSERT_NE(block, nullptr);
    // First, middle and last byte: 0, 14 and 27 for size 28. The reported size must be the one
    // asked for, with no rounding up for alignment.
    for (const size_t offset : {size_t{0}, size / 2, size - 1}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset);
      Bounds bounds;
      ASSERT_TRUE(Query(block + offset, &bounds));
      EXPECT_EQ(bounds.base, block);
      EXPECT_EQ(bounds.size, size);
    }
    // One past the end belongs to something else, if to anything.
    Bounds past;
    if (Query(block + size, &past)) {
      EXPECT_FALSE(past.base == block && past.size == size);
      EXPECT_TRUE(Contains(past, block + size));
    }
    HostBlockFree(block);
  }
}

TEST(HostBlocks, NeighbouringBlocksAreReportedApart) {
  char* blocks[16];
  for (char*& block : blocks) block = static_cast<char*>(HostBlockAlloc(24));
  for (char* block : blocks) {
    ASSERT_NE(block, nullptr);
    // Offset 23 is the last byte of a 24-byte block, where a wrong boundary would name the
    // neighbour.
    for (const size_t offset : {size_t{0}, size_t{23}}) {
      Bounds bounds;
      ASSERT_TRUE(Query(block + offset, &bounds));
      EXPECT_EQ(bounds.base, block);
      EXPECT_EQ(bounds.size, 24u);
    }
  }
  for (char* block : blocks) HostBlockFree(block);
}

// An empty block still needs an address of its own so that it can be queried and freed separately.
// The query succeeds at its base even though the range it reports contains no byte.
TEST(HostBlocks, ZeroSizeBlockIsDistinctAndBoundedToNothing) {
  void* first = HostBlockAlloc(0);
  void* second = HostBlockAlloc(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  for (void* block : {first, second}) {
    Bounds bounds;
    ASSERT_TRUE(Query(block, &bounds));
    EXPECT_EQ(bounds.base, block);
    EXPECT_EQ(bounds.size, 0u);
  }
  HostBlockFree(first);
  HostBlockFree(second);
}

TEST(HostBlocks, FreedBlockIsNoLongerReported) {
  void* block = HostBlockAlloc(40);
  ASSERT_NE(block, nullptr);
  HostBlockFree(block);
  Bounds bounds;
  // The memory may still be mapped after the free, so a query may succeed and report the region
  // around it. Only the old block, with its base and its 40 bytes, must not come back.
  if (Query(block, &bounds)) {
    EXPECT_FALSE(bounds.base == block && bounds.size == 40u);
  }
}

TEST(HostBlocks, OtherAddressesReportTheMappedRegionHoldingThem) {
  int local = 3;
  void* heap = std::malloc(64);
  struct Case {
    const char* name;
    const void* address;
  };
  const Case cases[] = {
      {"stack", &local},
      {"global", &g_global},
      {"code", reinterpret_cast<const void*>(&HostBlockQuery)},
      {"malloc heap", heap},
  };
  // The page size is a power of two, so the mask keeps the offset within a page: 4095 for pages of
  // 4096 bytes. Zero after masking means that base and size are whole pages, as they are for a
  // mapped region.
  const uintptr_t page_mask = PageSize() - 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bounds bounds;
    ASSERT_TRUE(Query(c.address, &bounds));
    EXPECT_TRUE(Contains(bounds, c.address));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bounds.base) & page_mask, 0u);
    EXPECT_EQ(bounds.size & page_mask, 0u);
  }
  std::free(heap);
}

// Pages 1-3 are writable between two inaccessible pages, so the kernel keeps them as one region
// of their own whatever lies around the mapping.
TEST(HostBlocks, MappedRegionBoundsAreExact) {
  Mapping mapping(5, PROT_NONE);
  ASSERT_TRUE(mapping.ok());
  ASSERT_EQ(::mprotect(mapping.Page(1), 3 * PageSize(), PROT_READ | PROT_WRITE), 0);
  // The first byte, one in the middle and the last byte of the writable part; Page(4) - 1 is the
  // end of page 3.
  for (const char* address : {mapping.Page(1), mapping.Page(2) + 17, mapping.Page(4) - 1}) {
    Bounds bounds;
    ASSERT_TRUE(Query(address, &bounds));
    EXPECT_EQ(bounds.base, mapping.Page(1));
    EXPECT_EQ(bounds.size, 3 * PageSize());
  }
  // An inaccessible page is still mapped, so the query finds it, but as a region apart from the
  // writable one. Its exact bounds are left open because the kernel may join it with a neighbour.
  Bounds guard;
  ASSERT_TRUE(Query(mapping.Page(4), &guard));
  EXPECT_TRUE(Contains(guard, mapping.Page(4)));
  EXPECT_NE(guard.base, mapping.Page(1));
}

// Raw mappings here: once a page is given back, nothing of ours may unmap that range again.
TEST(HostBlocks, UnmappedAddressAndNullAreNotFound) {
  Bounds bounds;
  EXPECT_EQ(HostBlockQuery(nullptr, &bounds.base, &bounds.size), 0);

  const size_t page = PageSize();
  void* one = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(one, MAP_FAILED);
  ASSERT_EQ(::munmap(one, page), 0);
  // The query has to follow the munmap directly, since any mapping made in between could be placed
  // at the same address.
  EXPECT_EQ(HostBlockQuery(one, &bounds.base, &bounds.size), 0);
  EXPECT_EQ(HostBlockQuery(static_cast<char*>(one) + page - 1, &bounds.base, &bounds.size), 0);

  void* at = ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(at, MAP_FAILED);
  char* three = static_cast<char*>(at);
  // Makes a hole between two pages that stay mapped, so a region reported for the first page must
  // end before it.
  ASSERT_EQ(::munmap(three + page, page), 0);
  EXPECT_EQ(HostBlockQuery(three + page, &bounds.base, &bounds.size), 0);
  ASSERT_TRUE(Query(three, &bounds));
  EXPECT_TRUE(Contains(bounds, three));
  EXPECT_FALSE(Contains(bounds, three + page));
  ::munmap(three, page);
  ::munmap(three + 2 * page, page);
}

// The regions are remembered between queries: a page given back since must still be refused.
TEST(HostBlocks, ARegionQueriedBeforeItShrankIsNotReportedWhole) {
  const size_t page = PageSize();
  void* at = ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(at, MAP_FAILED);
  char* three = static_cast<char*>(at);
  Bounds before;
  ASSERT_TRUE(Query(three + page, &before));
  // Makes sure the first answer really covered the later pages; otherwise the checks after the
  // munmap would prove nothing about a remembered region.
  ASSERT_TRUE(Contains(before, three + 2 * page));
  ASSERT_EQ(::munmap(three + page, page), 0);
  Bounds bounds;
  EXPECT_EQ(HostBlockQuery(three + page, &bounds.base, &bounds.size), 0);
  ASSERT_TRUE(Query(three, &bounds));
  EXPECT_FALSE(Contains(bounds, three + page));
  ASSERT_TRUE(Query(three + 2 * page, &bounds));
  EXPECT_FALSE(Contains(bounds, three + page));
  ::munmap(three, page);
  ::munmap(three + 2 * page, page);
}

// A large region is reported only around the address, never past its ends.
TEST(HostBlocks, ALargeRegionIsReportedAroundTheAddress) {
  // Inaccessible pages at both ends keep the region apart from any neighbour the kernel could
  // join it with.
  const size_t pages = (16u << 20) / PageSize();
  Mapping mapping(pages + 2, PROT_NONE);
  ASSERT_TRUE(mapping.ok());
  ASSERT_EQ(::mprotect(mapping.Page(1), pages * PageSize(), PROT_READ | PROT_WRITE), 0);
  // The region covers pages 1 to `pages`, so these are its first, a middle and its last page. The
  // answer may be a part of the region, but it must reach 128 KiB past the address or, as for the
  // last page, to the region's end.
  for (const size_t index : {size_t{1}, pages / 2, pages}) {
    SCOPED_TRACE(testing::Message() << "page " << index);
    char* address = mapping.Page(index) + 5;
    Bounds bounds;
    ASSERT_TRUE(Query(address, &bounds));
    EXPECT_TRUE(Contains(bounds, address));
    EXPECT_GE(static_cast<const char*>(bounds.base), mapping.Page(1));
    EXPECT_LE(static_cast<const char*>(bounds.base) + bounds.size, mapping.Page(pages + 1));
    // Room for any host structure after the address.
    EXPECT_GE(static_cast<const char*>(bounds.base) + bounds.size,
              std::min(address + 65536 * 2, mapping.Page(pages + 1)));
  }
}

TEST(HostBlocks, FreeingAnythingButABlockBaseHasNoEffect) {
  auto* block = static_cast<char*>(HostBlockAlloc(32));
  ASSERT_NE(block, nullptr);
  int local = 0;
  void* heap = std::malloc(32);
  // No HostBlockAlloc follows, so this address cannot have become a new block by the time it is
  // freed again below.
  void* freed = HostBlockAlloc(8);
  HostBlockFree(freed);
  struct Case {
    const char* name;
    void* address;
  };
  const Case cases[] = {
      {"null", nullptr},
      {"stack", &local},
      {"global", &g_global},
      {"malloc block", heap},
      {"block interior", block + 1},
      {"block last byte", block + 31},
      {"one past a block", block + 32},
      {"freed block", freed},
  };
  // The live block is queried after each mistaken free, so the trace names the very case that
  // released or changed it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostBlockFree(c.address);
    Bounds bounds;
    ASSERT_TRUE(Query(block, &bounds));
    EXPECT_EQ(bounds.base, block);
    EXPECT_EQ(bounds.size, 32u);
  }
  std::memset(block, 1, 32);  // still ours: the sanitizer would flag a write to freed memory
  std::memset(heap, 1, 32);
  EXPECT_EQ(g_global, 7);
  std::free(heap);  // a second free of this would be reported
  HostBlockFree(block);
}

}  // namespace
