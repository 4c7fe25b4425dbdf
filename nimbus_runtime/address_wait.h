// Sleeping on a 32-bit word until another thread changes it: what Mutex's
// lock word sleeps on, from the operating system's own primitive.
//
// Off Windows this is std::atomic's wait and notify (a futex on Linux). On
// Windows it is WaitOnAddress / WakeByAddressSingle: the MinGW-w64 C++
// runtime has no futex there and its fallback for std::atomic::wait can lose
// a notify that lands between the waiter's last look at the word and its
// sleep, leaving a thread asleep on a free lock.
//
// Both calls may come from any thread. A waiter may wake without a matching
// wake-up; callers look at the word again after every wait.
#pragma once

#include <atomic>

namespace nimbus {
namespace internal {

// Sleeps while `word` holds `expected`; returns at once when it already
// holds something else. May return spuriously.
void WaitWhileEquals(const std::atomic<int>& word, int expected);

// Wakes one thread sleeping in WaitWhileEquals on `word`, if any. Call it
// after changing the word.
void WakeOneWaiter(std::atomic<int>& word);

}  // namespace internal
}  // namespace nimbus
