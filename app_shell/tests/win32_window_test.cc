// Win32Window through plain Win32 calls only, so that the same tests run
// against Windows (under Wine in the Windows build) and the Win32 stand-in.
//
// The expected monitor DPI comes from HOST_TEST_EXPECTED_DPI (96 when
// unset): the Windows test runner runs this file again with the system at
// 144 DPI.
#include "app_shell/win32_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

UINT ExpectedDpi() {
  const char* dpi = std::getenv("HOST_TEST_EXPECTED_DPI");
  return dpi != nullptr && *dpi != '\0' ? std::atoi(dpi) : 96;
}

RECT WindowRect(HWND window) {
  RECT rect{};
  EXPECT_TRUE(GetWindowRect(window, &rect));
  return rect;
}

RECT ClientRectOf(HWND window) {
  RECT rect{};
  EXPECT_TRUE(GetClientRect(window, &rect));
  return rect;
}

// Dispatches what is queued and counts the WM_QUIT messages among it,
// checking their exit code.
int TakeQuitMessages() {
  int quits = 0;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ++quits;
      EXPECT_EQ(message.wParam, 0u);
      continue;
    }
    DispatchMessageW(&message);
  }
  return quits;
}

// Counts OnDestroy runs, to show that Destroy re-enters.
class CountingWindow : public Win32Window {
 public:
  int on_destroy_calls = 0;

 protected:
  void OnDestroy() override { ++on_destroy_calls; }
};

TEST(Win32WindowTest, OriginAndSizeScaleWithTheMonitorDpi) {
  const UINT dpi = ExpectedDpi();
  SCOPED_TRACE(dpi);
  Win32Window window;
  ASSERT_TRUE(window.Create(L"tavrin_app", {10, 10}, {1280, 720}));
  // At 120 DPI 12.5 is truncated to 12; at 96 and 144 the values are exact.
  const RECT rect = WindowRect(window.GetHandle());
  EXPECT_EQ(rect.left, static_cast<LONG>(10 * dpi / 96));
  EXPECT_EQ(rect.top, static_cast<LONG>(10 * dpi / 96));
  EXPECT_EQ(rect.right - rect.left, static_cast<LONG>(1280 * dpi / 96));
  EXPECT_EQ(rect.bottom - rect.top, static_cast<LONG>(720 * dpi / 96));
  // Created hidden: whoever owns the window shows it.
  EXPECT_FALSE(IsWindowVisible(window.GetHandle()));
}

TEST(Win32WindowTest, DestroyReentersThroughWmDestroy) {
  CountingWindow window;
  ASSERT_TRUE(window.Create(L"t", {10, 10}, {200, 100}));
  HWND handle = window.GetHandle();
  ASSERT_TRUE(IsWindow(handle));
  const int after_create = window.on_destroy_calls;  // Create destroys first
  window.Destroy();
  // Once from Destroy, once more from inside WM_DESTROY.
  EXPECT_EQ(window.on_destroy_calls, after_create + 2);
  EXPECT_EQ(window.GetHandle(), nullptr);
  EXPECT_FALSE(IsWindow(handle));
  window.Destroy();  // nothing left to destroy
  EXPECT_EQ(window.on_destroy_calls, after_create + 3);
}

TEST(Win32WindowTest, ClosingPostsOneQuitOnlyWithQuitOnClose) {
  for (bool quit_on_close : {false, true}) {
    SCOPED_TRACE(quit_on_close);
    TakeQuitMessages();
    for (bool by_close_message : {false, true}) {
      SCOPED_TRACE(by_close_message ? "WM_CLOSE" : "Destroy");
      CountingWindow window;
      ASSERT_TRUE(window.Create(L"t", {10, 10}, {200, 100}));
      window.SetQuitOnClose(quit_on_close);
      if (by_close_message) {
        // The default handling of WM_CLOSE destroys the window.
        SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
      } else {
        window.Destroy();
      }
      EXPECT_EQ(window.GetHandle(), nullptr);
      EXPECT_EQ(TakeQuitMessages(), quit_on_close ? 1 : 0);
    }
  }
}

// A child window that remembers where its parent last put it.
class TestChild {
 public:
  explicit TestChild(HWND parent) {
    WNDCLASSW child_class{};
    child_class.lpfnWndProc = &Procedure;
    child_class.hInstance = GetModuleHandleW(nullptr);
    child_class.lpszClassName = kClassName;
    RegisterClassW(&child_class);  // fails harmlessly when it exists
    // Away from the parent's client origin and smaller than its client
    // area, so that fitting it moves and resizes it.
    window_ =
        CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, 3, 4, 10, 10,
                        parent, nullptr, GetModuleHandleW(nullptr), this);
  }
  ~TestChild() {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  HWND window() const { return window_; }
  // From the last WM_MOVE and WM_SIZE: the child's client rectangle in its
  // parent's client coordinates.
  RECT placement() const {
    return RECT{origin_.x, origin_.y, origin_.x + width_, origin_.y + height_};
  }

 private:
  static constexpr wchar_t kClassName[] = L"win32 window test child";

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* that =
        reinterpret_cast<TestChild*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (that != nullptr && message == WM_MOVE) {
      that->origin_ = POINT{static_cast<short>(LOWORD(lparam)),
                            static_cast<short>(HIWORD(lparam))};
    } else if (that != nullptr && message == WM_SIZE) {
      that->width_ = LOWORD(lparam);
      that->height_ = HIWORD(lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  POINT origin_{3, 4};
  LONG width_ = 10;
  LONG height_ = 10;
};

void ExpectRectEq(const RECT& actual, const RECT& expected) {
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.right, expected.right);
  EXPECT_EQ(actual.bottom, expected.bottom);
}

TEST(Win32WindowTest, ChildContentFillsTheClientAreaAndFollowsResizes) {
  Win32Window window;
  ASSERT_TRUE(window.Create(L"t", {10, 10}, {640, 360}));
  HWND parent = window.GetHandle();
  TestChild child(parent);
  ASSERT_NE(child.window(), nullptr);

  // A child that is not the content is left alone by resizes.
  EXPECT_EQ(SendMessageW(parent, WM_SIZE, SIZE_RESTORED, 0), 0);
  ASSERT_TRUE(MoveWindow(parent, 20, 20, 700, 400, TRUE));
  ExpectRectEq(child.placement(), {3, 4, 13, 14});

  window.SetChildContent(child.window());
  EXPECT_EQ(GetParent(child.window()), parent);
  const RECT client = ClientRectOf(parent);
  EXPECT_GT(client.right, 10);
  ExpectRectEq(child.placement(), client);
  ExpectRectEq(ClientRectOf(child.window()), client);
  EXPECT_EQ(GetFocus(), child.window());

  // Resizing the parent (WM_SIZE) fits the child to the new client area.
  ASSERT_TRUE(MoveWindow(parent, 10, 10, 800, 600, TRUE));
  const RECT resized = ClientRectOf(parent);
  EXPECT_GT(resized.right, client.right);
  EXPECT_GT(resized.bottom, client.bottom);
  ExpectRectEq(child.placement(), resized);
  ExpectRectEq(ClientRectOf(child.window()), resized);
}

TEST(Win32WindowTest, DpiChangeMovesToTheSuggestedRectangle) {
  Win32Window window;
  ASSERT_TRUE(window.Create(L"t", {10, 10}, {640, 360}));
  RECT suggested{100, 50, 1060, 590};
  EXPECT_EQ(
      SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                   reinterpret_cast<LPARAM>(&suggested)),
      0);
  ExpectRectEq(WindowRect(window.GetHandle()), suggested);
}

TEST(Win32WindowTest, ScaleTruncatesTowardZeroAndSaturates) {
  constexpr int kMax = std::numeric_limits<std::int32_t>::max();
  constexpr int kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    int value;
    double factor;
    int expected;
  } cases[] = {
      {10, 1.25, 12},    // 12.5
      {-10, 1.25, -12},  // toward zero, not down
      {1280, 1.5, 1920},
      {kMax, 1.0, kMax},
      {kMin, 1.0, kMin},
      {1431655765, 1.5, kMax},  // 2147483647.5 truncates to the top
      {1431655766, 1.5, kMax},  // 2147483649
      {-1431655766, 1.5, kMin},
      {kMax, 2.0, kMax},
      {kMin, 2.0, kMin},
      {kMax, -1.5, kMin},
      {kMin, -1.0, kMax},  // -INT32_MIN is one past the top
      {1, std::numeric_limits<double>::infinity(), kMax},
      {-1, std::numeric_limits<double>::infinity(), kMin},
      {0, std::numeric_limits<double>::infinity(), 0},  // 0 × inf: no number
      {5, std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " x " << c.factor);
    EXPECT_EQ(Win32Window::Scale(c.value, c.factor), c.expected);
  }
}

// Anyone can make a window of the host's class; without the object as its
// creation parameter it must stay unbound and behave as a default window.
TEST(Win32WindowTest, WindowOfTheClassWithoutObjectGetsDefaultHandling) {
  TakeQuitMessages();
  // The host window registers the class and watches for stray effects.
  CountingWindow host;
  ASSERT_TRUE(host.Create(L"host", {10, 10}, {200, 100}));
  host.SetQuitOnClose(true);
  const int host_destroys = host.on_destroy_calls;

  HWND stray = CreateWindowExW(0, L"VIREO_RUNNER_WIN32_WINDOW", L"stray",
                               WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(stray, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(stray, GWLP_USERDATA), 0);
  EXPECT_TRUE(MoveWindow(stray, 5, 5, 400, 300, TRUE));
  SendMessageW(stray, WM_ACTIVATE, WA_ACTIVE, 0);
  SendMessageW(stray, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
  // The default handling of WM_CLOSE destroys the window; no object sees
  // its WM_DESTROY, so nothing quits.
  SendMessageW(stray, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(stray));
  EXPECT_EQ(TakeQuitMessages(), 0);
  EXPECT_EQ(host.on_destroy_calls, host_destroys);
  EXPECT_TRUE(IsWindow(host.GetHandle()));
  host.Destroy();  // its own WM_DESTROY still reaches it
  EXPECT_EQ(TakeQuitMessages(), 1);
}

}  // namespace
