#include "nimbus_runtime/mutex.h"

#include <climits>

#include "nimbus_app/log.h"
#include "nimbus_runtime/address_wait.h"

#if defined(__SANITIZE_THREAD__)
#define NIMBUS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NIMBUS_TSAN 1
#endif
#endif

#if defined(NIMBUS_TSAN)
#include <sanitizer/tsan_interface.h>
// The recursive flavour is a real mutex: tell ThreadSanitizer, so that it
// checks lock order on it as on any other mutex. The binary flavour may be
// released by any thread and released twice, so it stays a plain atomic
// word to the sanitizer (its acquire/release ordering is still seen).
#define NIMBUS_TSAN_CREATE(m) __tsan_mutex_create(m, __tsan_mutex_write_reentrant)
#define NIMBUS_TSAN_DESTROY(m) __tsan_mutex_destroy(m, 0)
#define NIMBUS_TSAN_PRE_LOCK(m) __tsan_mutex_pre_lock(m, 0)
#define NIMBUS_TSAN_POST_LOCK(m) __tsan_mutex_post_lock(m, 0, 0)
#define NIMBUS_TSAN_PRE_UNLOCK(m) __tsan_mutex_pre_unlock(m, 0)
#define NIMBUS_TSAN_POST_UNLOCK(m) __tsan_mutex_post_unlock(m, 0)
#else
#define NIMBUS_TSAN_CREATE(m) do {} while (0)
#define NIMBUS_TSAN_DESTROY(m) do {} while (0)
#define NIMBUS_TSAN_PRE_LOCK(m) do {} while (0)
#define NIMBUS_TSAN_POST_LOCK(m) do {} while (0)
#define NIMBUS_TSAN_PRE_UNLOCK(m) do {} while (0)
#define NIMBUS_TSAN_POST_UNLOCK(m) do {} while (0)
#endif

namespace nimbus {

namespace {

// A failed lock is reported through the log, whose own lock is a Mutex;
// never report again from inside a report.
thread_local bool t_reporting_lock_failure = false;

void ReportLockFailure() {
  if (t_reporting_lock_failure) return;
  t_reporting_lock_failure = true;
  LogAssert("%s", kMutexLockFailedAssert);
  t_reporting_lock_failure = false;
}

}  // namespace

Mutex::Mutex(Mode mode) : mode_(mode) {
  if (mode_ == kRecursive) NIMBUS_TSAN_CREATE(this);
}

Mutex::~Mutex() {
  if (mode_ == kRecursive) NIMBUS_TSAN_DESTROY(this);
}

void Mutex::Lock() {
  if (mode_ == kNonRecursive) {
    AcquireWord();
    return;
  }
  const std::thread::id self = std::this_thread::get_id();
  // Only this thread ever stores `self` here, so a relaxed read suffices.
  if (owner_.load(std::memory_order_relaxed) == self) {
    if (depth_ == INT_MAX) {
      // The owner's lock count is exhausted: the wait fails. Carry on as if
      // the lock were taken; the matching Unlock then releases one of the
      // counted locks, as the platform's count was not raised either.
      ReportLockFailure();
      return;
    }
    NIMBUS_TSAN_PRE_LOCK(this);
    ++depth_;
    NIMBUS_TSAN_POST_LOCK(this);
    return;
  }
  NIMBUS_TSAN_PRE_LOCK(this);
  AcquireWord();
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
  NIMBUS_TSAN_POST_LOCK(this);
}

void Mutex::Unlock() {
  if (mode_ == kNonRecursive) {
    // An Unlock of a free lock leaves it free: the count is capped at one.
    ReleaseWord();
    return;
  }
  // Only the owner's own thread can release; anyone else is ignored, as a
  // release of a mutex one does not own is refused by the OS.
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
    return;
  }
  NIMBUS_TSAN_PRE_UNLOCK(this);
  if (--depth_ == 0) {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    ReleaseWord();
  }
  NIMBUS_TSAN_POST_UNLOCK(this);
}

void Mutex::AcquireWord() {
  int expected = 0;
  if (state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
    return;
  }
  AcquireWordSlow();
}

void Mutex::AcquireWordSlow() {
  // Announce a possible sleeper by moving to 2, then sleep until a release
  // frees the word; whoever takes it in the slow path keeps the 2 so that
  // its own release wakes the next sleeper.
  int previous = state_.exchange(2, std::memory_order_acquire);
  while (previous != 0) {
    internal::WaitWhileEquals(state_, 2);
    previous = state_.exchange(2, std::memory_order_acquire);
  }
}

void Mutex::ReleaseWord() {
  if (state_.exchange(0, std::memory_order_release) == 2) {
    internal::WakeOneWaiter(state_);
  }
}

}  // namespace nimbus
