#include "nimbus_runtime/semaphore.h"

#include <chrono>
#include <thread>

namespace nimbus {

namespace {

// Waits longer than this are treated as waits without time-out, so that the
// deadline arithmetic cannot overflow (it is more than a century).
constexpr uint64_t kLongestTimedWaitMs = uint64_t{1} << 42;

constexpr uint64_t kCountMask = 0xFFFFFFFFu;
constexpr uint64_t kOneSleeper = uint64_t{1} << 32;

uint32_t CountOf(uint64_t state) {
  return static_cast<uint32_t>(state & kCountMask);
}

// A Post usually follows soon when two threads hand work back and forth;
// looking a few more times before going to sleep saves a sleep and a
// wake-up on both sides.
constexpr int kSpinChecks = 64;
constexpr int kYieldChecks = 4;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

Semaphore::Semaphore(int32_t initial_count)
    : valid_(initial_count >= 0 && initial_count <= kMaxCount),
      state_(valid_ ? static_cast<uint64_t>(initial_count) : 0) {}

Semaphore::~Semaphore() {
  // A Post that took the lock may still be notifying or unlocking after a
  // spinning waiter took its count without the lock; it is done with the
  // semaphore only once it has left.
  while (posts_in_flight_.load(std::memory_order_acquire) != 0) {
    std::this_thread::yield();
  }
}

void Semaphore::Post() {
  if (!valid_) return;
  uint64_t state = state_.load(std::memory_order_relaxed);
  while (state < kOneSleeper) {
    // Nobody sleeps: one compare-and-swap, after which this Post does not
    // touch the semaphore again (a waiter may take the count and destroy
    // it at once).
    if (CountOf(state) == static_cast<uint32_t>(kMaxCount)) return;
    if (state_.compare_exchange_weak(state, state + 1,
                                     std::memory_order_release,
                                     std::memory_order_relaxed)) {
      return;
    }
  }
  // Somebody may sleep. A sleeper leaves its wait only with mutex_ held, but
  // a waiter that is still spinning takes the count without it, and may
  // destroy the semaphore while this Post still notifies and unlocks: the
  // destructor waits for posts in flight, and this one counts itself in
  // before its count can be taken and out after its last use of the lock.
  posts_in_flight_.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state = state_.load(std::memory_order_relaxed);
    bool added = false;
    while (CountOf(state) != static_cast<uint32_t>(kMaxCount)) {
      if (state_.compare_exchange_weak(state, state + 1,
                                       std::memory_order_release,
                                       std::memory_order_relaxed)) {
        added = true;
        break;
      }
    }
    if (added) available_.notify_one();
  }
  posts_in_flight_.fetch_sub(1, std::memory_order_release);
}

bool Semaphore::TryTake() {
  uint64_t state = state_.load(std::memory_order_relaxed);
  while (CountOf(state) != 0) {
    if (state_.compare_exchange_weak(state, state - 1,
                                     std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

template <typename WaitFn>
bool Semaphore::SleepUntilTaken(WaitFn wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Registered before the last look at the count: a Post from now on sees
  // the sleeper and takes the lock to notify.
  state_.fetch_add(kOneSleeper, std::memory_order_relaxed);
  bool taken = TryTake();
  while (!taken) {
    const bool timed_out = !wait(lock);
    taken = TryTake();
    if (timed_out) break;
  }
  state_.fetch_sub(kOneSleeper, std::memory_order_relaxed);
  return taken;
}

void Semaphore::Wait() {
  if (!valid_) return;
  for (int i = 0; i < kSpinChecks + kYieldChecks; ++i) {
    if (TryTake()) return;
    if (i < kSpinChecks) {
      CpuRelax();
    } else {
      std::this_thread::yield();
    }
  }
  SleepUntilTaken([this](std::unique_lock<std::mutex>& lock) {
    available_.wait(lock);
    return true;
  });
}

bool Semaphore::TryWait() {
  if (!valid_) return false;
  return TryTake();
}

bool Semaphore::TimedWait(uint64_t milliseconds) {
  if (!valid_) return false;
  if (TryTake()) return true;
  if (milliseconds == 0) return false;
  if (milliseconds > kLongestTimedWaitMs) {
    Wait();
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(milliseconds);
  return SleepUntilTaken([this, deadline](std::unique_lock<std::mutex>& lock) {
    return available_.wait_until(lock, deadline) == std::cv_status::no_timeout;
  });
}

}  // namespace nimbus
