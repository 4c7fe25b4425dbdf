// Semaphore: a counting semaphore with millisecond time-outs.
//
// The count starts at the value given to the constructor and never exceeds
// kMaxCount (0x7FFFFFFF); a Post that would go past it is dropped, as the
// platform semaphore refuses it. Waiters are woken in no particular order.
//
// All operations are safe to call from any thread; Post never blocks (it
// only takes the internal lock, briefly, when a waiter is asleep). A waiter
// woken by the last Post may destroy the semaphore as soon as its wait
// returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nimbus {

class Semaphore {
 public:
  static constexpr int32_t kMaxCount = 0x7FFFFFFF;

  // An initial count outside [0, kMaxCount] leaves the semaphore unusable,
  // like a platform semaphore whose creation failed: Wait returns at once,
  // TryWait and TimedWait return false and Post does nothing.
  explicit Semaphore(int32_t initial_count);
  ~Semaphore();  // REQUIRES: no thread is waiting.

  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one to the count (dropped when the count is already kMaxCount).
  void Post();

  // Waits without time-out until it can take one count.
  void Wait();

  // Takes one count if one is available; never blocks. True if it took one.
  bool TryWait();

  // Waits at most `milliseconds` for a count. True exactly when it took one;
  // false on time-out.
  bool TimedWait(uint64_t milliseconds);

 private:
  // Takes one count if there is one, without the lock.
  bool TryTake();
  // Blocks until a count is taken or, with a deadline, until it passes.
  template <typename WaitFn>
  bool SleepUntilTaken(WaitFn wait);

  const bool valid_;
  // One word, so that a Post sees waiters and count together: the count in
  // the low 32 bits, the number of waiters that may sleep on `available_`
  // in the high 32 bits. A Post that finds no sleeper is a single
  // compare-and-swap and touches nothing afterwards; with sleepers it adds
  // its count and notifies under mutex_, which a sleeper must take before
  // its wait can return.
  std::atomic<uint64_t> state_;
  std::mutex mutex_;
  std::condition_variable available_;
  // Posts between counting themselves in and their last use of mutex_ and
  // available_; the destructor waits until there are none.
  std::atomic<uint32_t> posts_in_flight_{0};
};

}  // namespace nimbus
