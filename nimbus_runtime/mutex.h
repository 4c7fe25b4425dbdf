// Mutex and LockGuard: the lock every Nimbus component synchronises with.
//
// Two flavours:
//  - kRecursive: the owning thread may lock again; each Lock needs its own
//    Unlock. Unlock from a thread that does not own it has no effect.
//  - kNonRecursive: a binary lock. A second Lock by the holder blocks for
//    ever; any thread may Unlock it, and an Unlock of an unheld mutex leaves
//    it unheld (the count never exceeds one).
// A Lock whose wait fails is reported at the assert level with the text
// kMutexLockFailedAssert, after which Lock returns as if the lock were held.
// All operations are safe to call from any thread.
#pragma once

#include <atomic>
#include <thread>

namespace nimbus {

// What a failed lock wait reports (the platform's wait-result check).
inline constexpr const char kMutexLockFailedAssert[] =
    "ret == ((((DWORD )0x00000000L) ) + 0 )";

class Mutex {
 public:
  enum Mode { kNonRecursive = 0, kRecursive = 1 };

  explicit Mutex(Mode mode = kRecursive);
  ~Mutex();  // REQUIRES: not held.

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();

  Mode mode() const { return mode_; }

 private:
  // The binary lock word both flavours are built on.
  void AcquireWord();
  void AcquireWordSlow();
  void ReleaseWord();

  const Mode mode_;
  // 0 free, 1 held, 2 held and somebody may be sleeping on it. Only a
  // release that finds 2 pays for a wake-up. Sleepers sleep on the word
  // itself (address_wait.h).
  std::atomic<int> state_{0};
  // kRecursive only: the owning thread and its lock count. depth_ is
  // touched only by the owner.
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;
};

// Holds a Mutex for the extent of a block.
class LockGuard {
 public:
  explicit LockGuard(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~LockGuard() { mutex_.Unlock(); }

  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace nimbus
