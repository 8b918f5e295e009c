// Host strings: contents, and which references the store accepts.
//
// The reference layout is not assumed: forged values are derived from live references by
// truncating, widening and flipping bits, so whatever the split between slot and generation,
// both "generation 0" and "slot beyond the table" forms are among them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <latch>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "kdx/hostrt.h"

namespace {

// Exercises the string store behind HSTR through its C-style calls: allocate, test validity, read
// length and data, free. A small set of helpers turns a reference into text or checks that it is
// refused, and the tests build on them. They go from single strings to reuse of freed references,
// forged values, growth of the store, and several threads at once. The store is shared by the
// whole process, so a test frees what it allocated before it ends. Contents gives an empty view
// when the data pointer is null, so a refused reference compares unequal to non-empty text instead
// of crashing.
std::string_view Contents(HSTR s) {
  const char* data = HostStrData(s);
  return data == nullptr ? std::string_view() : std::string_view(data, HostStrLen(s));
}

// A refused reference must look refused through all three queries: not valid, length 0 and null
// data. The checks are non-fatal, so one run shows which of them disagree.
void ExpectInvalid(HSTR s) {
  EXPECT_EQ(HostStrIsValid(s), 0) << std::hex << s;
  EXPECT_EQ(HostStrLen(s), 0u) << std::hex << s;
  EXPECT_EQ(HostStrData(s), nullptr) << std::hex << s;
}

// Passes the view's own length, so zero bytes inside the text are stored too and no terminator is
// needed in the source.
HSTR AllocText(std::string_view text) {
  return HostStrAlloc(text.data(), static_cast<uint32_t>(text.size()));
}

TEST(HostStrings, AllocCopiesBytesAndAddsTerminatingZero) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    const void* bytes;
    uint32_t length;
    std::string_view expected;
  };
  // Must outlive the cases, since the expected view of the zero-filled case points into it.
  const std::string zeros(17, '\0');
  const Case cases[] = {
      {"plain text", "hello", 5, "hello"sv},
      {"empty text", "", 0, ""sv},
      {"embedded zero bytes", "a\0b\0\0c", 6, "a\0b\0\0c"sv},
      {"high bytes", "\xff\x80\x01", 3, "\xff\x80\x01"sv},
      {"null bytes, zero-filled", nullptr, 17, zeros},
      {"null bytes, zero length", nullptr, 0, ""sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HSTR s = HostStrAlloc(c.bytes, c.length);
    // Zero stands for no string, so even the empty and the null-bytes cases must yield a nonzero
    // reference.
    ASSERT_NE(s, 0u);
    EXPECT_EQ(HostStrIsValid(s), 1);
    EXPECT_EQ(HostStrLen(s), c.length);
    const char* data = HostStrData(s);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string_view(data, c.length), c.expected);
    // The terminator lies one past the reported length: "hello" has length 5 and its zero at
    // data[5].
    EXPECT_EQ(data[c.length], '\0');
    HostStrFree(s);
  }
}

TEST(HostStrings, CopyIsIndependentOfTheSource) {
  char source[] = "abcdef";
  const HSTR s = HostStrAlloc(source, 6);
  // Changes the source after the allocation; the stored text must not follow.
  source[0] = 'X';
  EXPECT_EQ(Contents(s), "abcdef");
  HostStrData(s)[1] = 'Y';  // the bytes are the host's to write
  EXPECT_EQ(Contents(s), "aYcdef");
  EXPECT_EQ(source[1], 'b');
  HostStrFree(s);
}

TEST(HostStrings, ZeroIsNoString) {
  const HSTR live = AllocText("live");
  ExpectInvalid(0);
  // Freeing zero must do nothing, which the live string's unchanged text confirms.
  HostStrFree(0);
  EXPECT_EQ(Contents(live), "live");
  HostStrFree(live);
}

TEST(HostStrings, FreedReferenceIsInvalidAndFreeingAgainIsHarmless) {
  const HSTR s = AllocText("short-lived");
  HostStrFree(s);
  ExpectInvalid(s);
  HostStrFree(s);
  ExpectInvalid(s);

  // A second free of the old reference must not reach whatever string now uses its slot.
  const HSTR next = AllocText("next");
  HostStrFree(s);
  EXPECT_EQ(Contents(next), "next");
  HostStrFree(next);
}

TEST(HostStrings, StaleReferenceStaysInvalidWhenItsSlotIsReused) {
  const HSTR old = AllocText("old");
  HostStrFree(old);
  const HSTR reused = AllocText("new");
  ASSERT_NE(reused, 0u);
  // Whether or not the store hands out the same slot again, the new reference must differ from the
  // old one, or a stale copy would read the new text.
  EXPECT_NE(reused, old);
  ExpectInvalid(old);
  EXPECT_EQ(Contents(reused), "new");
  HostStrFree(reused);
}

// Each cycle frees the oldest of `live` strings and allocates a new one, so slots come round
// again and again; no reference may ever be issued twice, and none freed may come back.
TEST(HostStrings, StaleReferencesStayInvalidOverManyCycles) {
  constexpr int kCycles = 100'000;
  // With one live string, cycle 0 only fills the queue; from cycle 1 on, each allocation is
  // followed by freeing the one before. Small counts make the same slots turn over as often as
  // possible.
  for (const size_t live : {size_t{1}, size_t{2}, size_t{16}}) {
    SCOPED_TRACE(testing::Message() << live << " live strings");
    std::deque<HSTR> held;
    std::unordered_set<HSTR> issued;
    std::vector<HSTR> first_freed;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      const HSTR s = HostStrAlloc(&cycle, sizeof cycle);
      ASSERT_NE(s, 0u) << "cycle " << cycle;
      // Insert reports false for a value already in the set, so a repeat is caught even if its
      // first owner was freed long ago.
      ASSERT_TRUE(issued.insert(s).second) << "reference issued twice at cycle " << cycle;
      held.push_back(s);
      if (held.size() > live) {
        const HSTR gone = held.front();
        held.pop_front();
        HostStrFree(gone);
        ASSERT_EQ(HostStrIsValid(gone), 0) << "cycle " << cycle;
        // Keeps the eight earliest freed references and rechecks them each cycle. They have been
        // stale longest, so they meet the most reuse, and the fixed number keeps the loop's cost
        // linear.
        if (first_freed.size() < 8) first_freed.push_back(gone);
      }
      for (const HSTR stale : first_freed) {
        ASSERT_EQ(HostStrIsValid(stale), 0) << std::hex << stale << " revived at cycle " << cycle;
      }
    }
    // The queue still holds `live` strings here; freeing them lets the next round start without
    // leftovers.
    for (const HSTR s : held) HostStrFree(s);
  }
}

TEST(HostStrings, ForgedReferencesAreInvalidAndFreeingThemHasNoEffect) {
  std::vector<HSTR> live;
  for (int i = 0; i < 5; ++i) live.push_back(AllocText("live " + std::to_string(i)));
  const std::unordered_set<HSTR> live_set(live.begin(), live.end());

  struct Family {
    const char* name;
    std::vector<HSTR> values;
  };
  std::vector<Family> families = {
      {"fixed values", {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x00FFFFFFu, 0xFFFFF000u}},
      {"low bits kept (generation 0)", {}},
      {"low bits set (slot beyond the table)", {}},
      {"one bit flipped", {}},
      {"random values", {}},
  };
  for (const HSTR s : live) {
    for (int bits = 1; bits < 32; ++bits) {
      // A mask of the lowest bits: for bits = 4 it is 0xF, so the first family keeps only the last
      // hex digit of the reference and the second sets it to F.
      const HSTR low = (HSTR{1} << bits) - 1;
      families[1].values.push_back(s & low);
      families[2].values.push_back(s | low);
    }
    for (int bit = 0; bit < 32; ++bit) families[3].values.push_back(s ^ (HSTR{1} << bit));
  }
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(20240611);
  for (int i = 0; i < 100'000; ++i) families[4].values.push_back(static_cast<HSTR>(random()));

  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    for (const HSTR forged : family.values) {
      // Derivation can give back a live reference: if s is 5, keeping its low 3 or more bits
      // yields 5 again. Such values are valid and freeing them would destroy a string under test;
      // zero has its own test.
      if (forged == 0 || live_set.contains(forged)) continue;
      ASSERT_EQ(HostStrIsValid(forged), 0) << std::hex << forged;
      ASSERT_EQ(HostStrLen(forged), 0u) << std::hex << forged;
      ASSERT_EQ(HostStrData(forged), nullptr) << std::hex << forged;
      // Must leave the live strings alone; their text is compared after the loops.
      HostStrFree(forged);
    }
  }
  for (size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(Contents(live[i]), "live " + std::to_string(i));
    HostStrFree(live[i]);
  }
}

TEST(HostStrings, DataPointersStayValidWhileTheStoreGrows) {
  constexpr int kStrings = 100'000;
  std::vector<HSTR> refs;
  std::vector<const char*> pointers;
  refs.reserve(kStrings);
  pointers.reserve(kStrings);
  const auto text = [](int i) {
    char buffer[16];
    // Gives eight characters, such as "s0000042" for 42, which fit the buffer with their
    // terminator.
    std::snprintf(buffer, sizeof buffer, "s%07d", i);
    return std::string(buffer);
  };
  for (int i = 0; i < kStrings; ++i) {
    const HSTR s = AllocText(text(i));
    ASSERT_NE(s, 0u) << i;
    refs.push_back(s);
    pointers.push_back(HostStrData(s));
  }
  const std::unordered_set<HSTR> distinct(refs.begin(), refs.end());
  EXPECT_EQ(distinct.size(), refs.size());
  for (int i = 0; i < kStrings; ++i) {
    // The pointer taken at allocation must still be the current one after all later allocations.
    // The next check reads through the old pointer and finds the end by its terminating zero.
    ASSERT_EQ(HostStrData(refs[i]), pointers[i]) << i;
    ASSERT_EQ(std::string_view(pointers[i]), text(i)) << i;
  }
  for (const HSTR s : refs) HostStrFree(s);
  // A separate pass, so that each reference is tested after all the frees, not just after its own.
  for (const HSTR s : refs) ASSERT_EQ(HostStrIsValid(s), 0);
}

// Each thread keeps a few strings of its own, checks them on every step and checks that what it
// freed stays invalid; afterwards no reference may have been issued to two threads.
TEST(HostStrings, ConcurrentAllocAndFreeKeepEveryReferenceConsistent) {
  constexpr int kThreads = 8;
  constexpr int kSteps = 5'000;
  constexpr size_t kHeld = 4;
  // Each thread writes only its own element, and the main thread reads them after joining, so no
  // lock is needed. Failures are counted here and asserted later by the main thread.
  struct Outcome {
    std::vector<HSTR> issued;
    int errors = 0;
  };
  std::vector<Outcome> outcomes(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &outcomes, &start] {
      Outcome& out = outcomes[t];
      std::deque<std::pair<HSTR, std::string>> held;
      std::deque<HSTR> freed;
      // Holds each thread until all eight have arrived, so that their allocations overlap.
      start.arrive_and_wait();
      for (int step = 0; step < kSteps; ++step) {
        std::string text = std::to_string(t) + ":" + std::to_string(step);
        // Appends zero to six zero bytes, two of them at step 9, so lengths vary and text with
        // trailing zeros is compared in full.
        text.resize(text.size() + static_cast<size_t>(step % 7), '\0');
        const HSTR s = AllocText(text);
        if (s == 0) {
          ++out.errors;
          continue;
        }
        out.issued.push_back(s);
        held.emplace_back(s, std::move(text));
        for (const auto& [ref, expected] : held) {
          if (HostStrIsValid(ref) != 1 || Contents(ref) != expected ||
              HostStrData(ref)[expected.size()] != '\0') {
            ++out.errors;
          }
        }
        // The fifth string pushes out the oldest, leaving four held between steps.
        if (held.size() > kHeld) {
          HostStrFree(held.front().first);
          freed.push_back(held.front().first);
          held.pop_front();
          if (freed.size() > 8) freed.pop_front();
        }
        for (const HSTR stale : freed) {
          if (HostStrIsValid(stale) != 0 || HostStrData(stale) != nullptr) ++out.errors;
        }
      }
      // Nothing stays allocated once a thread ends, which is what lets the main thread expect each
      // issued reference to be invalid.
      for (const auto& entry : held) HostStrFree(entry.first);
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Collects the references of all threads in one set, so a value given to two threads shows up as
  // a failed insert.
  std::unordered_set<HSTR> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(outcomes[t].errors, 0) << "thread " << t;
    for (const HSTR s : outcomes[t].issued) {
      EXPECT_TRUE(all.insert(s).second) << std::hex << s << " issued twice";
      EXPECT_EQ(HostStrIsValid(s), 0) << std::hex << s;
    }
  }
}

}  // namespace
