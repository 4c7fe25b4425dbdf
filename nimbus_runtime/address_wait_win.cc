#include "nimbus_runtime/address_wait.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace nimbus {
namespace internal {

namespace {

// WaitOnAddress compares the bytes at the address with the expected value,
// so the atomic must be exactly its int, with nothing around it.
static_assert(sizeof(std::atomic<int>) == sizeof(int));
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

// The system compares the word and queues the sleeper under one lock of its
// own, and WakeByAddressSingle takes that lock too: a wake-up after the
// word changed either finds the sleeper queued or the sleeper sees the new
// value. Without time-out the wait can only fail on bad arguments; the
// caller looks at the word again either way.
void WaitWhileEquals(const std::atomic<int>& word, int expected) {
  WaitOnAddress(const_cast<std::atomic<int>*>(&word), &expected,
                sizeof(expected), INFINITE);
}

void WakeOneWaiter(std::atomic<int>& word) { WakeByAddressSingle(&word); }

}  // namespace internal
}  // namespace nimbus
