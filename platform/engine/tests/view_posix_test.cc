// Views as child windows of the Win32 stand-in, frames through the message
// loop, the top-level window hook and the monitor DPI.

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/win32/win32_control.h"

namespace {

class EngineStandinViewPosix : public testing::Test {
 protected:
  void SetUp() override {
    // The resets come before anything is created, so windows and queued messages left by earlier
    // tests do not appear in LiveWindows or QueuedMessages.
    win32_standin::Reset();
    engine_standin::ResetControls();
    engine_ = engine_standin::CreateEngine();
    controller_ = VireoDesktopViewControllerCreate(640, 480, engine_);
    ASSERT_NE(controller_, nullptr);
    view_window_ =
        VireoDesktopViewGetHWND(VireoDesktopViewControllerGetView(controller_));
  }
  void TearDown() override {
    // DestroyController may already have run. Only the controller is destroyed here, because the
    // engine was handed to it at creation.
    if (controller_ != nullptr) VireoDesktopViewControllerDestroy(controller_);
  }

  // This is a plain 800 x 600 top-level window with the default procedure, standing in for the
  // host's window. The class is registered on every call and the result is not checked.
  HWND MakeTopLevel() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &DefWindowProcW;
    window_class.lpszClassName = L"ENGINE_TEST_TOP";
    RegisterClassW(&window_class);
    return CreateWindowExW(0, L"ENGINE_TEST_TOP", L"top", WS_OVERLAPPEDWINDOW,
                           0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  }

  void DestroyController() {
    // Nulling controller_ keeps TearDown from destroying the controller a second time.
    VireoDesktopViewControllerDestroy(std::exchange(controller_, nullptr));
  }

  VireoDesktopEngineRef engine_ = nullptr;
  VireoDesktopViewControllerRef controller_ = nullptr;
  HWND view_window_ = nullptr;
};

TEST_F(EngineStandinViewPosix, ViewIsAVisibleChildWindowOfTheGivenSize) {
  const auto info = win32_standin::GetWindowInfo(view_window_);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->class_name, L"VIREO_STANDIN_VIEW");
  EXPECT_EQ(info->style & (WS_CHILD | WS_VISIBLE),
            DWORD{WS_CHILD | WS_VISIBLE});
  EXPECT_EQ(info->client_width, 640);
  EXPECT_EQ(info->client_height, 480);
  // Whatever name a registrar is fetched under, it reports the controller's view.
  EXPECT_EQ(engine_standin::ViewControllerOfWindow(view_window_), controller_);
  EXPECT_EQ(VireoDesktopPluginRegistrarGetView(
                VireoDesktopEngineGetPluginRegistrar(engine_, "p")),
            VireoDesktopViewControllerGetView(controller_));

  const HWND top = MakeTopLevel();
  SetParent(view_window_, top);
  EXPECT_EQ(GetAncestor(view_window_, GA_ROOT), top);
}

// The handler receives only the registrar, so its finding is kept in a global. Each test that
// reads it resets it first.
bool view_alive_at_registrar_destruction = false;
void CheckViewAlive(VireoDesktopPluginRegistrarRef registrar) {
  view_alive_at_registrar_destruction = IsWindow(
      VireoDesktopViewGetHWND(VireoDesktopPluginRegistrarGetView(registrar)));
}

TEST_F(EngineStandinViewPosix, ControllerEndsEngineThenViewWindows) {
  const HWND top = MakeTopLevel();
  SetParent(view_window_, top);
  VireoDesktopPluginRegistrarSetDestructionHandler(
      VireoDesktopEngineGetPluginRegistrar(engine_, "p"), &CheckViewAlive);
  view_alive_at_registrar_destruction = false;
  // The handler runs while the view window still exists, so the engine and its registrars end
  // before the windows do.
  DestroyController();
  EXPECT_TRUE(view_alive_at_registrar_destruction);
  EXPECT_FALSE(IsWindow(view_window_));
  // Only the host's window is left: the view's parking window went too.
  EXPECT_EQ(win32_standin::LiveWindows(), std::vector<HWND>{top});
}

TEST_F(EngineStandinViewPosix, ParentDestroyedFirstIsTolerated) {
  const HWND top = MakeTopLevel();
  SetParent(view_window_, top);
  DestroyWindow(top);  // takes the view window along
  EXPECT_FALSE(IsWindow(view_window_));
  // Once its window is gone, the view reports a null handle, and destroying the controller
  // afterwards must cope with that.
  EXPECT_EQ(
      VireoDesktopViewGetHWND(VireoDesktopViewControllerGetView(controller_)),
      nullptr);
  DestroyController();
  EXPECT_TRUE(win32_standin::LiveWindows().empty());
}

int frame_callbacks = 0;
void CountFrameCallback(void*) { ++frame_callbacks; }

TEST_F(EngineStandinViewPosix, ForcedFrameIsDrawnWhenTheLoopDispatchesIt) {
  frame_callbacks = 0;
  VireoDesktopEngineSetNextFrameCallback(engine_, &CountFrameCallback, nullptr);
  VireoDesktopViewControllerForceRedraw(controller_);
  // ForceRedraw only posts one message to the view window. Nothing is drawn and no callback runs
  // until that message is dispatched.
  EXPECT_EQ(engine_standin::FramesDrawn(engine_), 0);
  EXPECT_EQ(frame_callbacks, 0);
  const auto queued = win32_standin::QueuedMessages();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].hwnd, view_window_);

  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  // Taking the message off the queue does nothing by itself. Only dispatching it draws the frame.
  EXPECT_EQ(frame_callbacks, 0);
  DispatchMessageW(&message);
  EXPECT_EQ(engine_standin::FramesDrawn(engine_), 1);
  EXPECT_EQ(frame_callbacks, 1);

  // The callback ran once; a further frame finds none.
  VireoDesktopViewControllerForceRedraw(controller_);
  win32_standin::PumpMessages();
  EXPECT_EQ(engine_standin::FramesDrawn(engine_), 2);
  EXPECT_EQ(frame_callbacks, 1);

  // A frame still queued when the view goes is dropped with its window.
  VireoDesktopViewControllerForceRedraw(controller_);
  DestroyController();
  // Nothing is checked after this pump. It only runs the loop over the message whose window has
  // gone.
  win32_standin::PumpMessages();
}

TEST_F(EngineStandinViewPosix, TopLevelMessagesAreRecordedAndHandledOnRequest) {
  // Only WM_SIZE gets a result, so the controller claims WM_SIZE with 7 and passes on every other
  // message.
  engine_standin::SetTopLevelMessageResult(WM_SIZE, 7);
  LRESULT result = 0;
  EXPECT_TRUE(VireoDesktopViewControllerHandleTopLevelWindowProc(
      controller_, view_window_, WM_SIZE, 1, 2, &result));
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(VireoDesktopViewControllerHandleTopLevelWindowProc(
      controller_, view_window_, WM_MOVE, 0, 0, &result));
  // Clearing the result makes WM_SIZE unhandled again.
  engine_standin::SetTopLevelMessageResult(WM_SIZE, std::nullopt);
  EXPECT_FALSE(VireoDesktopViewControllerHandleTopLevelWindowProc(
      controller_, view_window_, WM_SIZE, 0, 0, &result));
  DestroyController();

  // Still readable once the controller is gone.
  const auto offered = engine_standin::TakeOfferedTopLevelMessages();
  // Each of the three offers is recorded, handled or not. Taking the record empties it, as the
  // last check shows.
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[0].message, UINT{WM_SIZE});
  EXPECT_EQ(offered[0].wparam, WPARAM{1});
  EXPECT_EQ(offered[0].lparam, LPARAM{2});
  EXPECT_TRUE(offered[0].handled);
  EXPECT_EQ(offered[1].message, UINT{WM_MOVE});
  EXPECT_FALSE(offered[1].handled);
  EXPECT_FALSE(offered[2].handled);
  EXPECT_TRUE(engine_standin::TakeOfferedTopLevelMessages().empty());
}

TEST_F(EngineStandinViewPosix, DpiComesFromTheMonitor) {
  // The two monitors sit side by side: (10, 10) falls in the 144 DPI one and (2000, 10) in the 120
  // DPI one.
  win32_standin::SetMonitors(
      {{RECT{0, 0, 1920, 1080}, 144}, {RECT{1920, 0, 3840, 1080}, 120}});
  EXPECT_EQ(VireoDesktopGetDpiForMonitor(
                MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST)),
            144u);
  EXPECT_EQ(VireoDesktopGetDpiForMonitor(
                MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONEAREST)),
            120u);
  // A null monitor gives 96.
  EXPECT_EQ(VireoDesktopGetDpiForMonitor(nullptr), 96u);
}

}  // namespace
