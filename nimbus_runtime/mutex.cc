#include "nimbus_runtime/mutex.h"

namespace nimbus {

Mutex::Mutex(Mode mode) : mode_(mode) {}

Mutex::~Mutex() = default;

void Mutex::Lock() {
  if (mode_ == kRecursive) {
    recursive_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++depth_;
    return;
  }
  // Binary lock: take it when free, otherwise sleep until an Unlock.
  while (held_.exchange(true, std::memory_order_acquire)) {
    held_.wait(true, std::memory_order_relaxed);
  }
}

void Mutex::Unlock() {
  if (mode_ == kRecursive) {
    // Only the owner's own thread can release; anyone else is ignored, as a
    // release of a mutex one does not own is refused by the OS.
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
      return;
    }
    if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
    recursive_.unlock();
    return;
  }
  held_.store(false, std::memory_order_release);
  held_.notify_one();
}

}  // namespace nimbus
