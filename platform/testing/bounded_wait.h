// Bounds for tests that wait on another thread. A wait that does not end
// must fail the test with what it waited for, well before ctest's time
// limit ends the whole program without saying. Header only; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace platform_testing {

// How long a test waits for something another thread must do. A correct
// run takes milliseconds; the bound leaves room for sanitizer builds and
// emulated runs, and stays well below the test's own time limit.
inline constexpr std::chrono::milliseconds kWaitLimit{20000};
inline constexpr std::uint64_t kWaitLimitMilliseconds = kWaitLimit.count();

// Checks `done` until it holds or `limit` has passed; returns whether it
// held. A test that then gives up (an ASSERT) while a std::thread of its
// own still runs ends at that thread object's destruction, after its
// failure has been printed: the process stops instead of hanging.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::yield();
  }
  return true;
}

}  // namespace platform_testing
