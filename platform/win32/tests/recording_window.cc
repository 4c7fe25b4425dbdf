/*
 * Implements the recording window class. Its procedure appends every message to a process-wide
 * log, gives the test hook the first chance to answer, and otherwise calls DefWindowProcW. The log
 * and hook are function-local statics, so they persist across tests. ResetWithRecordingClass
 * clears them after win32_standin::Reset and then registers the class again.
 */
#include "platform/win32/tests/recording_window.h"

#include "platform/win32/win32_control.h"

namespace win32_standin_test {
namespace {

LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) {
  // Logged before the hook runs, so a message is recorded even when the hook answers it, and
  // messages the hook triggers are logged after it, in order.
  MessageLog().push_back({window, message, wparam, lparam});
  // Calling an empty std::function throws, so the hook is tested first.
  if (MessageHook()) {
    if (auto result = MessageHook()(window, message, wparam, lparam)) {
      return *result;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

std::vector<Logged>& MessageLog() {
  static std::vector<Logged> log;
  return log;
}

Hook& MessageHook() {
  static Hook hook;
  return hook;
}

void ResetWithRecordingClass() {
  win32_standin::Reset();
  MessageLog().clear();
  MessageHook() = nullptr;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &RecordingProcedure;
  window_class.lpszClassName = kRecordingClass;
  RegisterClassW(&window_class);
}

std::vector<UINT> MessagesTo(HWND window) {
  std::vector<UINT> messages;
  for (const Logged& logged : MessageLog()) {
    if (logged.window == window) messages.push_back(logged.message);
  }
  return messages;
}

// Without WS_VISIBLE, top-level windows start hidden until ShowWindow.
HWND CreateTopLevel(int x, int y, int width, int height, const wchar_t* title) {
  return CreateWindowExW(0, kRecordingClass, title, WS_OVERLAPPEDWINDOW, x, y,
                         width, height, nullptr, nullptr, nullptr, nullptr);
}

HWND CreateChild(HWND parent, int x, int y, int width, int height) {
  // WS_VISIBLE lets a child show as soon as its parent does.
  return CreateWindowExW(0, kRecordingClass, L"", WS_CHILD | WS_VISIBLE, x, y,
                         width, height, parent, nullptr, nullptr, nullptr);
}

}  // namespace win32_standin_test
