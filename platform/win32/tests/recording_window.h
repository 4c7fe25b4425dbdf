// Test support: a window class whose procedure records every message it
// gets (in order, across windows) and lets a test step in per message.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

namespace win32_standin_test {

struct Logged {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

inline constexpr wchar_t kRecordingClass[] = L"RecordingWindow";

// What the test does for a message before the default procedure: a result
// to return instead, or nothing to fall through to DefWindowProcW.
using Hook = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// Resets the stand-in, clears the log and the hook, and registers the class.
void ResetWithRecordingClass();
std::vector<Logged>& MessageLog();
Hook& MessageHook();
// The messages `window` got, in order.
std::vector<UINT> MessagesTo(HWND window);

HWND CreateTopLevel(int x, int y, int width, int height,
                    const wchar_t* title = L"top");
HWND CreateChild(HWND parent, int x, int y, int width, int height);

}  // namespace win32_standin_test
