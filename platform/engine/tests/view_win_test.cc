// The engine's view over real Win32: what it paints, frames that paint
// before their callback (also when the view cannot be seen), the top-level
// window hook with a real window's messages, and the system's DPI.

#ifndef NOMINMAX
#ifndef NOMINMAX  // the standard library may have defined it
#define NOMINMAX
#endif
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/view_paint.h"
#include "platform/testing/message_pump.h"

namespace {

using engine_standin::ViewColor;

constexpr wchar_t kTopLevelClass[] = L"ENGINE_VIEW_WIN_TEST_TOP";

// The controller the test window's procedure offers its messages to, as
// the host's window procedure does.
VireoDesktopViewControllerRef hooked_controller = nullptr;

LRESULT CALLBACK TopLevelProc(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) {
  LRESULT result = 0;
  if (hooked_controller != nullptr &&
      VireoDesktopViewControllerHandleTopLevelWindowProc(
          hooked_controller, window, message, wparam, lparam, &result)) {
    return result;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

using platform_testing::PumpMessagesUntil;
using platform_testing::PumpPendingMessages;

ViewColor PixelOf(HWND window, int x, int y) {
  HDC dc = GetDC(window);
  const COLORREF pixel = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return ViewColor{GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)};
}

std::string Describe(ViewColor color) {
  return "(" + std::to_string(color.red) + ", " + std::to_string(color.green) +
         ", " + std::to_string(color.blue) + ")";
}

struct Sample {
  int x;
  int y;
  ViewColor color;
};

// Pixels at the corners, on both sides of each border edge and in the
// middle of a width x height view, with the colours it must show there.
std::vector<Sample> SamplesFor(int width, int height) {
  const int b = engine_standin::kViewBorderWidth;
  const std::vector<std::pair<int, int>> points = {
      {0, 0},
      {width - 1, height - 1},
      {b - 1, height / 2},
      {b, height / 2},
      {width - b, height / 2},
      {width - b - 1, height / 2},
      {width / 2, b - 1},
      {width / 2, b},
      {width / 2, height - b},
      {width / 2, height - b - 1},
      {width / 2, height / 2},
  };
  std::vector<Sample> samples;
  for (auto [x, y] : points) {
    samples.push_back(
        {x, y, engine_standin::ViewPixelColor(x, y, width, height)});
  }
  return samples;
}

std::vector<ViewColor> ReadSamples(HWND window,
                                   const std::vector<Sample>& samples) {
  std::vector<ViewColor> colors;
  for (const Sample& sample : samples) {
    colors.push_back(PixelOf(window, sample.x, sample.y));
  }
  return colors;
}

void ExpectSamples(const std::vector<Sample>& samples,
                   const std::vector<ViewColor>& colors) {
  ASSERT_EQ(samples.size(), colors.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(colors[i], samples[i].color)
        << "at (" << samples[i].x << ", " << samples[i].y << "): got "
        << Describe(colors[i]) << ", want " << Describe(samples[i].color);
  }
}

class EngineViewWin : public testing::Test {
 protected:
  void SetUp() override {
    // Per-monitor aware, as the host's manifest makes it: sizes and DPI are
    // physical, never scaled by the system. Only the first call succeeds.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    engine_standin::ResetControls();
    engine_ = engine_standin::CreateEngine();
    ASSERT_NE(engine_, nullptr);
    controller_ = VireoDesktopViewControllerCreate(320, 200, engine_);
    ASSERT_NE(controller_, nullptr);
    view_ =
        VireoDesktopViewGetHWND(VireoDesktopViewControllerGetView(controller_));
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    hooked_controller = nullptr;
    if (controller_ != nullptr) VireoDesktopViewControllerDestroy(controller_);
    if (top_ != nullptr) DestroyWindow(top_);
    PumpPendingMessages();
  }

  // A 640 x 360 top-level window holding the view over its client area, as
  // the host embeds it; shown when `visible`.
  void MakeHost(bool visible) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &TopLevelProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kTopLevelClass;
    RegisterClassW(&window_class);
    top_ = CreateWindowExW(0, kTopLevelClass, L"host", WS_OVERLAPPEDWINDOW, 100,
                           100, 640, 360, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(top_, nullptr);
    SetParent(view_, top_);
    FitViewToHost();
    if (visible) {
      ShowWindow(top_, SW_SHOWNORMAL);
      PumpPendingMessages();
    }
  }

  void FitViewToHost() {
    RECT client;
    GetClientRect(top_, &client);
    width_ = client.right;
    height_ = client.bottom;
    MoveWindow(view_, 0, 0, width_, height_, TRUE);
  }

  VireoDesktopEngineRef engine_ = nullptr;
  VireoDesktopViewControllerRef controller_ = nullptr;
  HWND view_ = nullptr;
  HWND top_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

TEST_F(EngineViewWin, ViewPaintsBorderAroundFillWhenShownAndResized) {
  MakeHost(true);
  ExpectSamples(SamplesFor(width_, height_),
                ReadSamples(view_, SamplesFor(width_, height_)));

  // Painting follows the size: the border is at the new edges.
  SetWindowPos(top_, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
  FitViewToHost();
  PumpPendingMessages();
  ExpectSamples(SamplesFor(width_, height_),
                ReadSamples(view_, SamplesFor(width_, height_)));
  // Without a frame: the system asked for those paints.
  EXPECT_EQ(engine_standin::FramesDrawn(engine_), 0);
}

// What a frame's callback found on screen.
struct FrameWitness {
  HWND view = nullptr;
  std::vector<Sample> samples;
  bool ran = false;
  bool view_still_invalid = false;
  std::vector<ViewColor> colors;

  static void Record(void* self) {
    auto* witness = static_cast<FrameWitness*>(self);
    witness->ran = true;
    witness->view_still_invalid =
        GetUpdateRect(witness->view, nullptr, FALSE) != FALSE;
    witness->colors = ReadSamples(witness->view, witness->samples);
  }
};

TEST_F(EngineViewWin, ForcedFramePaintsTheViewBeforeItsCallback) {
  MakeHost(true);
  // Scribbled over behind the view's back: only a repaint brings it back.
  HDC dc = GetDC(view_);
  const RECT all{0, 0, width_, height_};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(view_, dc);
  ASSERT_EQ(PixelOf(view_, width_ / 2, height_ / 2), (ViewColor{0, 0, 0}));

  FrameWitness witness;
  witness.view = view_;
  witness.samples = SamplesFor(width_, height_);
  VireoDesktopEngineSetNextFrameCallback(engine_, &FrameWitness::Record,
                                         &witness);
  VireoDesktopViewControllerForceRedraw(controller_);
  EXPECT_NE(GetUpdateRect(view_, nullptr, FALSE), FALSE);
  ASSERT_TRUE(PumpMessagesUntil([&] { return witness.ran; }));
  EXPECT_FALSE(witness.view_still_invalid);
  ExpectSamples(witness.samples, witness.colors);
  EXPECT_EQ(engine_standin::FramesDrawn(engine_), 1);
}

// The host's first-frame callback: shows the window that was hidden.
struct FirstFrame {
  HWND top = nullptr;
  bool ran = false;
  bool top_was_visible = true;

  static void ShowHost(void* self) {
    auto* first = static_cast<FirstFrame*>(self);
    first->ran = true;
    first->top_was_visible = IsWindowVisible(first->top) != FALSE;
    ShowWindow(first->top, SW_SHOWNORMAL);
  }
};

TEST_F(EngineViewWin, HiddenHostGetsItsFrameAndTheViewPaintsOnceShown) {
  MakeHost(false);
  FirstFrame first;
  first.top = top_;
  VireoDesktopEngineSetNextFrameCallback(engine_, &FirstFrame::ShowHost,
                                         &first);
  VireoDesktopViewControllerForceRedraw(controller_);
  ASSERT_TRUE(PumpMessagesUntil([&] { return first.ran; }));
  EXPECT_FALSE(first.top_was_visible);
  EXPECT_EQ(engine_standin::FramesDrawn(engine_), 1);

  ASSERT_TRUE(
      PumpMessagesUntil([&] { return !GetUpdateRect(view_, nullptr, FALSE); }));
  ExpectSamples(SamplesFor(width_, height_),
                ReadSamples(view_, SamplesFor(width_, height_)));
}

TEST_F(EngineViewWin, TopLevelHookSeesTheHostWindowsMessages) {
  hooked_controller = controller_;
  MakeHost(false);
  engine_standin::TakeOfferedTopLevelMessages();
  constexpr UINT kHandled = WM_APP + 1;
  engine_standin::SetTopLevelMessageResult(kHandled, 42);

  SetWindowPos(top_, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(SendMessageW(top_, kHandled, 5, 6), 42);

  RECT client;
  GetClientRect(top_, &client);
  bool saw_size = false;
  bool saw_handled = false;
  for (const auto& offered : engine_standin::TakeOfferedTopLevelMessages()) {
    EXPECT_EQ(offered.window, top_);
    EXPECT_EQ(offered.controller, controller_);
    if (offered.message == WM_SIZE) {
      saw_size = true;
      EXPECT_EQ(offered.lparam, MAKELPARAM(client.right, client.bottom));
      EXPECT_FALSE(offered.handled);
    }
    if (offered.message == kHandled) {
      saw_handled = true;
      EXPECT_EQ(offered.wparam, WPARAM{5});
      EXPECT_EQ(offered.lparam, LPARAM{6});
      EXPECT_TRUE(offered.handled);
    }
  }
  EXPECT_TRUE(saw_size);
  EXPECT_TRUE(saw_handled);
}

// Labelled "dpi": runs at the prefix's system DPI of 96, then of 144.
TEST_F(EngineViewWin, MonitorDpiIsTheSystemDpi) {
  const char* expected = std::getenv("HOST_TEST_EXPECTED_DPI");
  if (expected == nullptr) GTEST_SKIP() << "HOST_TEST_EXPECTED_DPI not set";
  MakeHost(false);
  EXPECT_EQ(VireoDesktopGetDpiForMonitor(
                MonitorFromWindow(top_, MONITOR_DEFAULTTONEAREST)),
            static_cast<UINT>(std::atoi(expected)));
  EXPECT_EQ(VireoDesktopGetDpiForMonitor(
                MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)),
            static_cast<UINT>(std::atoi(expected)));
  EXPECT_EQ(VireoDesktopGetDpiForMonitor(nullptr), 96u);
}

}  // namespace
