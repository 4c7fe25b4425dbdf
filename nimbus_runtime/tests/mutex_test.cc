#include "nimbus_runtime/mutex.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/bounded_wait.h"

namespace nimbus {
namespace {

using std::chrono::milliseconds;

// Starts a thread that locks `mutex` and flags when it got it.
class Contender {
 public:
  explicit Contender(Mutex& mutex)
      : thread_([this, &mutex] {
          mutex.Lock();
          acquired_ = true;
          mutex.Unlock();
        }) {}
  ~Contender() { thread_.join(); }

  // True if the contender got the lock within `wait` (a lower bound only:
  // a false answer is never asserted as a timing fact about a busy machine,
  // only that the lock was not free).
  bool AcquiredWithin(milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!acquired_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    return acquired_;
  }
  // Whether the contender got the lock within the wait bound.
  ::testing::AssertionResult EventuallyAcquired() {
    if (AcquiredWithin(platform_testing::kWaitLimit)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the contender never got the lock once it was free";
  }

 private:
  std::atomic<bool> acquired_{false};
  std::thread thread_;
};

TEST(MutexTest, RecursiveNeedsOneUnlockPerLock) {
  Mutex mutex(Mutex::kRecursive);
  mutex.Lock();
  mutex.Lock();
  Contender contender(mutex);
  mutex.Unlock();
  EXPECT_FALSE(contender.AcquiredWithin(milliseconds(100)))
      << "one Unlock released a twice-locked recursive mutex";
  mutex.Unlock();
  ASSERT_TRUE(contender.EventuallyAcquired());
}

TEST(MutexTest, RecursiveUnlockFromOtherThreadHasNoEffect) {
  Mutex mutex(Mutex::kRecursive);
  mutex.Lock();
  std::thread([&mutex] { mutex.Unlock(); }).join();
  Contender contender(mutex);
  EXPECT_FALSE(contender.AcquiredWithin(milliseconds(100)));
  mutex.Unlock();
  ASSERT_TRUE(contender.EventuallyAcquired());
}

TEST(MutexTest, NonRecursiveExtraUnlocksLeaveItAcquirableOnce) {
  Mutex mutex(Mutex::kNonRecursive);
  mutex.Lock();
  mutex.Unlock();
  mutex.Unlock();  // Extra release: the count stays capped at one.
  mutex.Lock();    // The one acquisition.
  Contender contender(mutex);
  EXPECT_FALSE(contender.AcquiredWithin(milliseconds(100)))
      << "a second acquisition succeeded after a double release";
  mutex.Unlock();
  ASSERT_TRUE(contender.EventuallyAcquired());
}

TEST(MutexTest, NonRecursiveMayBeReleasedByAnotherThread) {
  Mutex mutex(Mutex::kNonRecursive);
  mutex.Lock();
  std::thread([&mutex] { mutex.Unlock(); }).join();
  mutex.Lock();  // Would block for ever if the hand-over had failed.
  mutex.Unlock();
}

TEST(MutexTest, BothFlavoursExcludeEachOther) {
  for (Mutex::Mode mode : {Mutex::kRecursive, Mutex::kNonRecursive}) {
    SCOPED_TRACE(mode);
    Mutex mutex(mode);
    EXPECT_EQ(mutex.mode(), mode);
    int counter = 0;  // Plain int: TSan flags any unguarded increment.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 10000; ++i) {
          LockGuard lock(mutex);
          ++counter;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 40000);
  }
}

// Two threads hand the lock back and forth, each holding it across a yield
// so that the other has gone to sleep on it: nearly every hand-over is a
// sleep and a wake-up. A lost wake-up leaves a thread asleep on a free lock
// for ever; the test then says so and ends the process, as the sleeper
// cannot be joined.
TEST(MutexTest, HandOversToSleepersLoseNoWakeUp) {
  constexpr int kPerThread = 50000;
  Mutex mutex(Mutex::kRecursive);
  std::atomic<int> turns{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        LockGuard lock(mutex);
        turns.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::yield();
      }
    });
  }
  int last = -1;
  auto last_progress = std::chrono::steady_clock::now();
  while (last < 2 * kPerThread) {
    std::this_thread::sleep_for(milliseconds(20));
    const int now = turns.load(std::memory_order_relaxed);
    if (now != last) {
      last = now;
      last_progress = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last_progress >
               std::chrono::seconds(20)) {
      ADD_FAILURE() << "no turn for 20 s after " << now
                    << " turns: a sleeping locker was never woken";
      std::fflush(stdout);
      std::_Exit(1);
    }
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace nimbus
