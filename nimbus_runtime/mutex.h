// Mutex and LockGuard: the lock every Nimbus component synchronises with.
//
// Two flavours:
//  - kRecursive: the owning thread may lock again; each Lock needs its own
//    Unlock. Unlock from a thread that does not own it has no effect.
//  - kNonRecursive: a binary lock. A second Lock by the holder blocks for
//    ever; any thread may Unlock it, and an Unlock of an unheld mutex leaves
//    it unheld (the count never exceeds one).
// All operations are safe to call from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace nimbus {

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
  const Mode mode_;
  // kRecursive: the lock, its owner and the owner's lock count.
  std::recursive_mutex recursive_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // Touched only by the owner.
  // kNonRecursive: true while held.
  std::atomic<bool> held_{false};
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
