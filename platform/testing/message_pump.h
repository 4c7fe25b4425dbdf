// Message loops for tests that drive windows on the calling thread, in
// plain Win32 calls, so that the same test runs against the Win32 stand-in
// and against real Win32. Header only: a test that includes it already
// links whichever Win32 it runs on.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

namespace platform_testing {

// Dispatches what the thread's queue holds until it is empty, including
// what the dispatching itself posts.
inline void PumpPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Runs the message loop until `done` holds or `timeout` passes; returns
// whether `done` held.
inline bool PumpMessagesUntil(
    const std::function<bool()>& done,
    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    PumpPendingMessages();
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace platform_testing
