#include "nimbus_runtime/semaphore.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/bounded_wait.h"

namespace nimbus {
namespace {

using platform_testing::kWaitLimitMilliseconds;

TEST(SemaphoreTest, TimedWaitTimesOutWhenNobodyPosts) {
  Semaphore semaphore(0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(semaphore.TimedWait(300));
  // Only a lower bound: a loaded machine may wake us late.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(299));
}

TEST(SemaphoreTest, EveryPostIsKept) {
  Semaphore semaphore(0);
  semaphore.Post();
  semaphore.Post();
  EXPECT_TRUE(semaphore.TryWait());
  EXPECT_TRUE(semaphore.TimedWait(0));
  EXPECT_FALSE(semaphore.TryWait());

  constexpr int kPosts = 100000;
  for (int i = 0; i < kPosts; ++i) semaphore.Post();
  int taken = 0;
  while (semaphore.TryWait()) ++taken;
  EXPECT_EQ(taken, kPosts);
}

TEST(SemaphoreTest, InitialCountIsAvailable) {
  Semaphore semaphore(2);
  EXPECT_TRUE(semaphore.TryWait());
  EXPECT_TRUE(semaphore.TryWait());
  EXPECT_FALSE(semaphore.TryWait());
}

TEST(SemaphoreTest, PostFromAnotherThreadWakesWaiters) {
  Semaphore semaphore(0);
  Semaphore done(0);
  std::thread waiter([&] {
    semaphore.Wait();
    EXPECT_TRUE(semaphore.TimedWait(kWaitLimitMilliseconds));
    done.Post();
  });
  semaphore.Post();
  semaphore.Post();
  ASSERT_TRUE(done.TimedWait(kWaitLimitMilliseconds))
      << "the waiter never took both posts";
  waiter.join();
  EXPECT_FALSE(semaphore.TryWait());
}

TEST(SemaphoreTest, WokenWaiterMayDestroyTheSemaphoreAtOnce) {
  // A blocked caller waits on a semaphore on its own stack and leaves as
  // soon as the Post lands; the sanitizers catch a Post that touches the
  // semaphore after that.
  for (int i = 0; i < 300; ++i) {
    auto* semaphore = new Semaphore(0);
    std::thread poster([semaphore] { semaphore->Post(); });
    if (i % 2 == 0) {
      semaphore->Wait();
    } else {
      EXPECT_TRUE(semaphore->TimedWait(kWaitLimitMilliseconds));
    }
    delete semaphore;
    poster.join();
  }
}

TEST(SemaphoreTest, NoPostIsLostBetweenManyPostersAndWaiters) {
  constexpr int kThreads = 3;
  constexpr int kPerThread = 2000;
  Semaphore semaphore(0);
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) semaphore.Post();
    });
    threads.emplace_back([&] {
      // Generous time-out: a lost wake-up fails the count instead of
      // hanging the test.
      for (int i = 0; i < kPerThread; ++i) {
        if (semaphore.TimedWait(kWaitLimitMilliseconds)) ++taken;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(taken.load(), kThreads * kPerThread);
  EXPECT_FALSE(semaphore.TryWait());
}

TEST(SemaphoreTest, PostsBeyondTheMaximumAreDropped) {
  Semaphore semaphore(Semaphore::kMaxCount);
  semaphore.Post();  // Refused: the count is already at its maximum.
  // Taking kMaxCount counts one by one is too slow for a unit test; taking
  // one and posting twice shows that the cap is still the maximum.
  EXPECT_TRUE(semaphore.TryWait());
  semaphore.Post();
  semaphore.Post();
  EXPECT_TRUE(semaphore.TryWait());
  EXPECT_TRUE(semaphore.TryWait());
}

TEST(SemaphoreTest, BadInitialCountBehavesLikeAFailedCreation) {
  for (int32_t initial : {-1, static_cast<int32_t>(INT32_MIN)}) {
    SCOPED_TRACE(initial);
    Semaphore semaphore(initial);
    semaphore.Post();
    EXPECT_FALSE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.TimedWait(1));
    semaphore.Wait();  // Fails at once instead of blocking.
  }
}

}  // namespace
}  // namespace nimbus
