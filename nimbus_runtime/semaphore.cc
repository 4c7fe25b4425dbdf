#include "nimbus_runtime/semaphore.h"

#include <chrono>

namespace nimbus {

namespace {

// Waits longer than this are treated as waits without time-out, so that the
// deadline arithmetic cannot overflow (it is more than a century).
constexpr uint64_t kLongestTimedWaitMs = uint64_t{1} << 42;

}  // namespace

Semaphore::Semaphore(int32_t initial_count)
    : valid_(initial_count >= 0 && initial_count <= kMaxCount),
      count_(valid_ ? initial_count : 0) {}

Semaphore::~Semaphore() = default;

void Semaphore::Post() {
  if (!valid_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == kMaxCount) return;
  ++count_;
  // Notify while holding the lock: a waiter that wakes may destroy the
  // semaphore as soon as it returns, so we must not touch it afterwards.
  available_.notify_one();
}

void Semaphore::Wait() {
  if (!valid_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  available_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

bool Semaphore::TryWait() {
  if (!valid_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) return false;
  --count_;
  return true;
}

bool Semaphore::TimedWait(uint64_t milliseconds) {
  if (!valid_) return false;
  if (milliseconds > kLongestTimedWaitMs) {
    Wait();
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(milliseconds);
  if (!available_.wait_until(lock, deadline, [this] { return count_ > 0; })) {
    return false;
  }
  --count_;
  return true;
}

}  // namespace nimbus
