// Semaphore: a counting semaphore with millisecond time-outs.
//
// The count starts at the value given to the constructor and never exceeds
// kMaxCount (0x7FFFFFFF); a Post that would go past it is dropped, as the
// platform semaphore refuses it. Waiters are woken in no particular order.
//
// All operations are safe to call from any thread; Post never blocks.
#pragma once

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
  const bool valid_;
  std::mutex mutex_;
  std::condition_variable available_;
  int32_t count_;  // Guarded by mutex_.
};

}  // namespace nimbus
