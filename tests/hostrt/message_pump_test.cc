// The registered event step behind HostPumpMessage.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "kdx/hostrt.h"

namespace {

// Registers step functions with the process-wide message pump and checks what HostPumpMessage
// returns and how often the step runs. A step gets the user pointer it was registered with, here a
// Counter holding a call count and the value to return. Later tests cover replacing and removing a
// step, a step that removes itself while running, and swapping registrations from a second thread.
struct Counter {
  int calls = 0;
  int result = 0;
};

int CountingStep(void* user) {
  auto* counter = static_cast<Counter*>(user);
  ++counter->calls;
  return counter->result;
}

class MessagePump : public testing::Test {
 protected:
  // The registration outlives a test, so it is cleared on both sides; otherwise the pump could
  // keep a pointer to a Counter on a finished test's stack.
  void SetUp() override { HostSetMessagePump(nullptr, nullptr); }
  void TearDown() override { HostSetMessagePump(nullptr, nullptr); }
};

TEST_F(MessagePump, NoneSetReturnsZero) {
  EXPECT_EQ(HostPumpMessage(), 0);
  EXPECT_EQ(HostPumpMessage(), 0);
}

TEST_F(MessagePump, EachCallRunsTheStepOnceAndReturnsItsValue) {
  for (const int result : {1, 0, -1, 42}) {
    SCOPED_TRACE(result);
    Counter counter{0, result};
    HostSetMessagePump(CountingStep, &counter);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(HostPumpMessage(), result);
    // The count matters most for result 0, which is also what an empty pump returns.
    EXPECT_EQ(counter.calls, 3);
  }
}

TEST_F(MessagePump, ANewRegistrationReplacesTheOldAndNullRemovesIt) {
  Counter first{0, 1};
  Counter second{0, 2};
  HostSetMessagePump(CountingStep, &first);
  EXPECT_EQ(HostPumpMessage(), 1);
  HostSetMessagePump(CountingStep, &second);
  EXPECT_EQ(HostPumpMessage(), 2);
  // A null function removes the step even when a user pointer comes with it.
  HostSetMessagePump(nullptr, &second);
  EXPECT_EQ(HostPumpMessage(), 0);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
}

int SelfRemovingStep(void* user) {
  ++static_cast<Counter*>(user)->calls;
  // Runs inside HostPumpMessage, which must therefore allow a registration change during the step
  // and still return the step's 5.
  HostSetMessagePump(nullptr, nullptr);
  return 5;
}

TEST_F(MessagePump, AStepMayRemoveItself) {
  Counter counter;
  HostSetMessagePump(SelfRemovingStep, &counter);
  EXPECT_EQ(HostPumpMessage(), 5);
  EXPECT_EQ(HostPumpMessage(), 0);
  EXPECT_EQ(counter.calls, 1);
}

// Each step checks it was handed its own user pointer while another thread swaps them.
struct Tagged {
  std::atomic<int> mismatches{0};
};
Tagged g_a, g_b;
int StepA(void* user) {
  if (user != &g_a) g_a.mismatches.fetch_add(1);
  return 1;
}
int StepB(void* user) {
  if (user != &g_b) g_b.mismatches.fetch_add(1);
  return 2;
}

TEST_F(MessagePump, StepAndUserAreSeenTogetherWhileAnotherThreadSwapsThem) {
  constexpr int kRounds = 50'000;
  HostSetMessagePump(StepA, &g_a);
  std::atomic<bool> done{false};
  std::thread swapper([&done] {
    for (int i = 0; i < kRounds; ++i) {
      if (i % 2 == 0) {
        HostSetMessagePump(StepB, &g_b);
      } else {
        HostSetMessagePump(StepA, &g_a);
      }
    }
    done = true;
  });
  int bad_results = 0;
  // Keeps pumping until both the rounds are used up and the swapper has finished, so no swap goes
  // untested for want of a reader.
  for (int i = 0; i < kRounds || !done; ++i) {
    const int result = HostPumpMessage();
    // Adds 1 for any other value, including the 0 that would reveal a moment with no step
    // registered.
    bad_results += result != 1 && result != 2;
  }
  swapper.join();
  EXPECT_EQ(bad_results, 0);
  EXPECT_EQ(g_a.mismatches.load(), 0);
  EXPECT_EQ(g_b.mismatches.load(), 0);
}

}  // namespace
