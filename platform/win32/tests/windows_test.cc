/*
 * Checks window lifetime and geometry on the recording class. This covers creation order, the
 * creation parameter and refusal during creation, then destruction order and re-entry, and closing
 * through the default procedure. It also covers client and screen rectangles, move and size
 * notifications, showing and activation, reparenting, class registration, DWM attributes and the
 * dynamic lookup of EnableNonClientDpiScaling. SetUp resets through ResetWithRecordingClass before
 * each test, and some tests reset again per case. Each test drives Win32 calls and compares the
 * recorded message order, or win32_standin's records, with the expected values.
 */
#include <gtest/gtest.h>

#include <dwmapi.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/tests/recording_window.h"
#include "platform/win32/win32_control.h"

namespace {

constexpr DWORD kDarkModeAttribute = 20;  // Immersive dark mode.

using win32_standin_test::CreateChild;
using win32_standin_test::CreateTopLevel;
using win32_standin_test::MessageHook;
using win32_standin_test::MessageLog;
using win32_standin_test::MessagesTo;
using win32_standin_test::kRecordingClass;

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { win32_standin_test::ResetWithRecordingClass(); }
};

TEST_F(WindowsTest, CreationSendsNcCreateThenCreateWithTheCreationParameter) {
  // Only its address matters: it is passed as lpCreateParams and must arrive unchanged in both
  // creation messages.
  int marker = 0;
  std::vector<void*> parameters;
  LONG_PTR user_data_in_create = 0;
  MessageHook() = [&](HWND window, UINT message, WPARAM,
                      LPARAM lparam) -> std::optional<LRESULT> {
    if (message == WM_NCCREATE || message == WM_CREATE) {
      // For both WM_NCCREATE and WM_CREATE, lparam points to the CREATESTRUCTW.
      parameters.push_back(
          reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    }
    // The window exists from WM_NCCREATE on: its data slot works.
    if (message == WM_NCCREATE) SetWindowLongPtrW(window, GWLP_USERDATA, 7);
    if (message == WM_CREATE) {
      user_data_in_create = GetWindowLongPtrW(window, GWLP_USERDATA);
    }
    // Falling through to DefWindowProcW lets creation go on.
    return std::nullopt;
  };
  HWND window = CreateWindowExW(0, kRecordingClass, L"title",
                                WS_OVERLAPPEDWINDOW, 10, 10, 640, 360, nullptr,
                                nullptr, nullptr, &marker);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(MessagesTo(window),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  EXPECT_EQ(parameters, (std::vector<void*>{&marker, &marker}));
  // The value stored while handling WM_NCCREATE can already be read back during WM_CREATE.
  EXPECT_EQ(user_data_in_create, 7);
  EXPECT_FALSE(IsWindowVisible(window));  // No WS_VISIBLE: stays hidden.
}

TEST_F(WindowsTest, CreationFailsWhenNcCreateOrCreateRefuses) {
  struct Case {
    UINT refused_message;
    LRESULT refusal;
    std::vector<UINT> expected;
  };
  // A FALSE from WM_NCCREATE is followed only by WM_NCDESTROY. A -1 from WM_CREATE is followed by
  // the full destruction sequence, WM_DESTROY then WM_NCDESTROY.
  const Case cases[] = {
      {WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
      {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused_message);
    // Each case starts with an empty log and no windows, beyond what SetUp did for the first one.
    win32_standin_test::ResetWithRecordingClass();
    MessageHook() = [&](HWND, UINT message, WPARAM,
                        LPARAM) -> std::optional<LRESULT> {
      // Only the refused message gets a result; every other message goes to the default procedure.
      if (message == c.refused_message) return c.refusal;
      return std::nullopt;
    };
    EXPECT_EQ(CreateTopLevel(0, 0, 100, 100), nullptr);
    ASSERT_FALSE(MessageLog().empty());
    // CreateTopLevel returned null, so the first logged message is the only way to learn the
    // handle of the window being created.
    EXPECT_EQ(MessagesTo(MessageLog().front().window), c.expected);
    // The refused window does not remain among the live windows.
    EXPECT_TRUE(win32_standin::LiveWindows().empty());
  }
}

TEST_F(WindowsTest, DestroyWindowIsSynchronousParentFirstThenChildrenThenNc) {
  HWND parent = CreateTopLevel(0, 0, 400, 300);
  HWND child = CreateChild(parent, 0, 0, 100, 100);
  HWND grandchild = CreateChild(child, 0, 0, 10, 10);
  // Drops the creation messages so only destruction is compared.
  MessageLog().clear();

  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> order;
  for (const auto& logged : MessageLog()) {
    order.emplace_back(logged.window, logged.message);
  }
  // WM_DESTROY goes parent first, then down to the deepest child; WM_NCDESTROY goes the other way,
  // deepest first. All six are sent before DestroyWindow returns.
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                       {parent, WM_DESTROY},
                       {child, WM_DESTROY},
                       {grandchild, WM_DESTROY},
                       {grandchild, WM_NCDESTROY},
                       {child, WM_NCDESTROY},
                       {parent, WM_NCDESTROY}}));
  for (HWND window : {parent, child, grandchild}) {
    EXPECT_FALSE(IsWindow(window));
    // GetWindowInfo still finds the destroyed windows and marks them destroyed, while IsWindow
    // reports them gone.
    EXPECT_TRUE(win32_standin::GetWindowInfo(window)->destroyed);
  }
}

TEST_F(WindowsTest, DestroyWindowToleratesReentryAndDestroyedHandles) {
  HWND window = CreateTopLevel(0, 0, 100, 100);
  HWND child = CreateChild(window, 0, 0, 10, 10);
  BOOL reentrant_result = TRUE;
  MessageHook() = [&](HWND target, UINT message, WPARAM,
                      LPARAM) -> std::optional<LRESULT> {
    if (message == WM_DESTROY && target == window) {
      // A nested DestroyWindow on a window already being destroyed returns FALSE and sends nothing
      // more.
      reentrant_result = DestroyWindow(window);  // As a window class may.
      DestroyWindow(child);  // Children may go early, from the handler.
    }
    return std::nullopt;
  };
  MessageLog().clear();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(reentrant_result);
  EXPECT_EQ(MessagesTo(window), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  // The child destroyed early from the handler still gets each message only once, though the
  // parent's teardown would otherwise destroy it too.
  EXPECT_EQ(MessagesTo(child), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));

  SetLastError(0);
  // Once destruction is complete, the handle is rejected.
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowsTest, CloseThroughTheDefaultProcedureDestroysTheWindow) {
  HWND window = CreateTopLevel(0, 0, 100, 100);
  MessageLog().clear();
  // DefWindowProcW answers WM_CLOSE by destroying the window inside the same SendMessageW call.
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(MessagesTo(window),
            (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowsTest, TopLevelClientAreaExcludesTheFrameChildrenHaveNone) {
  HWND top = CreateTopLevel(10, 20, 640, 360);
  RECT client{};
  ASSERT_TRUE(GetClientRect(top, &client));
  // The outer size is 640 by 360. These values assume the frame takes 8 of the width and 27 of the
  // height.
  EXPECT_EQ(client.right, 632);
  EXPECT_EQ(client.bottom, 333);

  HWND child = CreateChild(top, 5, 6, 200, 100);
  ASSERT_TRUE(GetClientRect(child, &client));
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);
  // On screen the child sits inside the parent's client area.
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(child, &outer));
  // The child's screen x is the parent's left edge, plus the parent's left frame, plus the child's
  // own x; y works the same way with the top frame.
  EXPECT_EQ(outer.left, 10 + win32_standin::kFrameLeft + 5);
  EXPECT_EQ(outer.top, 20 + win32_standin::kFrameTop + 6);
  EXPECT_EQ(outer.right - outer.left, 200);
}

TEST_F(WindowsTest, MovingSendsMoveAndSizeWithTheClientGeometry) {
  HWND top = CreateTopLevel(0, 0, 100, 100);
  MessageLog().clear();
  ASSERT_TRUE(MoveWindow(top, 100, 50, 800, 600, TRUE));
  ASSERT_EQ(MessageLog().size(), 2u);
  EXPECT_EQ(MessageLog()[0].message, static_cast<UINT>(WM_MOVE));
  // WM_MOVE carries the client area's screen origin, which is the window origin plus the left and
  // top frame: 104 and 73 for a window at 100 and 50.
  EXPECT_EQ(MessageLog()[0].lparam, MAKELPARAM(104, 73));
  EXPECT_EQ(MessageLog()[1].message, static_cast<UINT>(WM_SIZE));
  // WM_SIZE carries the client size: 800 by 600 less the same 8 and 27 as above gives 792 by 573.
  EXPECT_EQ(MessageLog()[1].lparam, MAKELPARAM(792, 573));

  MessageLog().clear();
  // SWP_NOMOVE keeps the origin at 100,50, so only the size changes and WM_MOVE is not sent.
  ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 0, 300, 200,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(MessagesTo(top), (std::vector<UINT>{WM_SIZE}));
  RECT outer{};
  GetWindowRect(top, &outer);
  EXPECT_EQ(outer.left, 100);
  EXPECT_EQ(outer.right, 400);
  // Right is 100 + 300 and bottom is 50 + 200.
  EXPECT_EQ(outer.bottom, 250);

  // As on Windows, the rectangle the window already has changes nothing
  // and sends nothing.
  MessageLog().clear();
  ASSERT_TRUE(MoveWindow(top, 100, 50, 300, 200, TRUE));
  EXPECT_TRUE(MessagesTo(top).empty());
}

TEST_F(WindowsTest, ShowWindowReportsPreviousVisibilityAndActivates) {
  HWND top = CreateTopLevel(0, 0, 100, 100);
  HWND child = CreateChild(top, 0, 0, 10, 10);
  // Like the host's window: activation hands the focus to its content.
  MessageHook() = [&](HWND window, UINT message, WPARAM,
                      LPARAM) -> std::optional<LRESULT> {
    if (window == top && message == WM_ACTIVATE) {
      SetFocus(child);
      return 0;
    }
    return std::nullopt;
  };
  MessageLog().clear();
  // ShowWindow returns the previous visibility: FALSE the first time and TRUE the second, which
  // sends nothing more.
  EXPECT_FALSE(ShowWindow(top, SW_SHOWNORMAL));
  EXPECT_TRUE(ShowWindow(top, SW_SHOWNORMAL));
  EXPECT_EQ(MessagesTo(top), (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE}));
  // The focus the hook moves during WM_ACTIVATE reaches the child as WM_SETFOCUS.
  EXPECT_EQ(MessagesTo(child), (std::vector<UINT>{WM_SETFOCUS}));
  // The child's own WS_VISIBLE counts only while its parent is visible.
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(win32_standin::ActiveWindow(), top);
  EXPECT_EQ(GetFocus(), child);

  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(child));  // Hidden with its parent.
}

TEST_F(WindowsTest, SetParentMovesAWindowUnderAnotherButNeverUnderItself) {
  HWND top = CreateTopLevel(0, 0, 400, 300);
  HWND view = CreateWindowExW(0, kRecordingClass, L"", WS_POPUP, 0, 0, 50, 50,
                              nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(SetParent(view, top), nullptr);  // It had no parent.
  EXPECT_EQ(GetParent(view), top);
  // GA_ROOT now follows the new parent up to top.
  EXPECT_EQ(GetAncestor(view, GA_ROOT), top);
  EXPECT_EQ(SetParent(top, view), nullptr);  // A cycle is refused.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // After the refusal, top still has no parent.
  EXPECT_EQ(GetParent(top), nullptr);
  // Now a child: destroyed with its parent.
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(view));
}

TEST_F(WindowsTest, ClassesRegisterOnceAndUnregisterOnlyWithoutWindows) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &DefWindowProcW;
  window_class.lpszClassName = L"recordingwindow";  // Names ignore case.
  // SetUp registered kRecordingClass, so a name that differs only in case counts as the same
  // class.
  EXPECT_EQ(RegisterClassW(&window_class), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  HWND window = CreateTopLevel(0, 0, 10, 10);
  // Unregistering fails while any window of the class is alive.
  EXPECT_FALSE(UnregisterClassW(kRecordingClass, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(window);
  EXPECT_TRUE(UnregisterClassW(kRecordingClass, nullptr));
  EXPECT_EQ(CreateTopLevel(0, 0, 10, 10), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_NE(RegisterClassW(&window_class), 0);  // Again after unregistering.
}

TEST_F(WindowsTest, DwmAttributesAreRecordedPerWindow) {
  HWND window = CreateTopLevel(0, 0, 10, 10);
  BOOL dark = TRUE;
  EXPECT_EQ(DwmSetWindowAttribute(window, kDarkModeAttribute, &dark,
                                  sizeof(dark)),
            S_OK);
  // A BOOL attribute of the wrong size is refused and not recorded.
  EXPECT_EQ(DwmSetWindowAttribute(window, kDarkModeAttribute, &dark,
                                  1),
            E_INVALIDARG);
  auto calls = win32_standin::GetDwmAttributes(window);
  ASSERT_EQ(calls.size(), 1u);
  // Only the call with sizeof(BOOL) was recorded.
  EXPECT_EQ(calls[0].attribute, 20u);
  // The value is recorded as the BOOL's raw bytes, and TRUE is stored as 1 in the low byte.
  EXPECT_EQ(calls[0].value, (std::vector<BYTE>{1, 0, 0, 0}));
  DestroyWindow(window);
  // After destruction, the handle is refused with E_HANDLE.
  EXPECT_EQ(DwmSetWindowAttribute(window, 20, &dark, sizeof(dark)), E_HANDLE);
}

TEST_F(WindowsTest, NonClientDpiScalingIsFoundDynamicallyUnlessMissing) {
  using EnableFunction = BOOL(WINAPI*)(HWND);
  struct Case {
    bool user32_missing;
    bool function_missing;
    bool expect_call;
  };
  // Three cases: both present, so the call is made; user32 fails to load; or the function cannot
  // be found.
  for (const Case& c : {Case{false, false, true}, Case{true, false, false},
                        Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.user32_missing << c.function_missing);
    win32_standin_test::ResetWithRecordingClass();
    win32_standin::SetUser32Missing(c.user32_missing);
    win32_standin::SetEnableNonClientDpiScalingMissing(c.function_missing);
    MessageHook() = [](HWND window, UINT message, WPARAM,
                       LPARAM) -> std::optional<LRESULT> {
      if (message != WM_NCCREATE) return std::nullopt;
      // The library is loaded and freed inside WM_NCCREATE, so each successful LoadLibraryA must
      // be balanced by FreeLibrary.
      HMODULE user32 = LoadLibraryA("User32.dll");
      if (user32 == nullptr) return std::nullopt;
      if (FARPROC found = GetProcAddress(user32, "EnableNonClientDpiScaling")) {
        // The cast goes through a generic function pointer to turn FARPROC into the typed
        // signature.
        EXPECT_TRUE(reinterpret_cast<EnableFunction>(
            reinterpret_cast<void (*)()>(found))(window));
      }
      FreeLibrary(user32);
      return std::nullopt;
    };
    HWND window = CreateTopLevel(0, 0, 10, 10);
    auto calls = win32_standin::EnableNonClientDpiScalingCalls();
    ASSERT_EQ(calls.size(), c.expect_call ? 1u : 0u);
    if (c.expect_call) {
      EXPECT_EQ(calls[0].window, window);
      // The recorded call shows it came while WM_NCCREATE was being handled.
      EXPECT_TRUE(calls[0].during_nccreate);
    }
    // Every successful load was freed, so no reference to user32 remains.
    EXPECT_EQ(win32_standin::User32References(), 0);
  }
}

}  // namespace
