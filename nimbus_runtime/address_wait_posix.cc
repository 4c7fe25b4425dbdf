#include "nimbus_runtime/address_wait.h"

namespace nimbus {
namespace internal {

// On Linux libstdc++ sleeps on the word itself with a futex, which compares
// and sleeps in one step: no wake-up can fall in between.
void WaitWhileEquals(const std::atomic<int>& word, int expected) {
  word.wait(expected, std::memory_order_relaxed);
}

void WakeOneWaiter(std::atomic<int>& word) { word.notify_one(); }

}  // namespace internal
}  // namespace nimbus
