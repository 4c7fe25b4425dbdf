#include "app_shell/vireo_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "embedding/script_project.h"
#include "platform/engine/engine_control.h"
#include "platform/win32/win32_control.h"

namespace {

using win32_standin::GetWindowInfo;

class VireoWindowTest : public testing::Test {
 protected:
  void SetUp() override { ResetStandins(); }
  void TearDown() override {
    window_.reset();
    ResetStandins();
  }

  static void ResetStandins() {
    win32_standin::Reset();
    engine_standin::ResetControls();
    // The windows here run no script: the tests act on the engine directly.
    engine_standin::SetScenariosEnabled(false);
  }

  // A created host window at the start-up origin and size.
  VireoWindow& CreateHostWindow() {
    window_ = std::make_unique<VireoWindow>(vireo::ScriptProject(L"data"));
    EXPECT_TRUE(window_->Create(L"tavrin_app", {10, 10}, {1280, 720}));
    return *window_;
  }

  // The view's child window (the only child of the host window).
  HWND ViewWindow() {
    for (HWND window : win32_standin::LiveWindows()) {
      if (GetWindowInfo(window)->parent == window_->GetHandle()) return window;
    }
    return nullptr;
  }

  std::unique_ptr<VireoWindow> window_;
};

TEST_F(VireoWindowTest, HiddenUntilTheFirstFrameWhichTheLoopDraws) {
  VireoWindow& window = CreateHostWindow();
  HWND view = ViewWindow();
  ASSERT_NE(view, nullptr);
  // The view fills the client area exactly.
  EXPECT_EQ(GetWindowInfo(view)->client_width, 1272);
  EXPECT_EQ(GetWindowInfo(view)->client_height, 693);
  EXPECT_FALSE(GetWindowInfo(window.GetHandle())->visible);

  win32_standin::PumpMessages();  // the forced redraw's frame
  EXPECT_TRUE(GetWindowInfo(window.GetHandle())->visible);
}

TEST_F(VireoWindowTest, MessageHandledByTheEngineNeverReachesTheWindow) {
  VireoWindow& window = CreateHostWindow();
  HWND view = ViewWindow();
  engine_standin::SetTopLevelMessageResult(WM_SIZE, 42);
  MoveWindow(window.GetHandle(), 10, 10, 800, 600, TRUE);
  // The base handler would have fitted the view to the new client area.
  EXPECT_EQ(GetWindowInfo(view)->client_width, 1272);
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_SIZE, 0, 0), 42);

  engine_standin::SetTopLevelMessageResult(WM_SIZE, std::nullopt);
  MoveWindow(window.GetHandle(), 10, 10, 800, 600, TRUE);
  EXPECT_EQ(GetWindowInfo(view)->client_width, 792);
}

TEST_F(VireoWindowTest, FontChangeReloadsTheEnginesFontsOnce) {
  VireoWindow& window = CreateHostWindow();
  SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(engine_standin::TotalFontReloads(), 1);
  // Handled by the engine: not reloaded by the window.
  engine_standin::SetTopLevelMessageResult(WM_FONTCHANGE, 0);
  SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(engine_standin::TotalFontReloads(), 1);
}

TEST_F(VireoWindowTest, NothingIsOfferedToTheEngineAfterWmDestroy) {
  VireoWindow& window = CreateHostWindow();
  engine_standin::TakeOfferedTopLevelMessages();
  SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window.GetHandle(), nullptr);
  const auto offered = engine_standin::TakeOfferedTopLevelMessages();
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.back().message, static_cast<UINT>(WM_DESTROY));
  SendMessageW(nullptr, WM_FONTCHANGE, 0, 0);
  EXPECT_TRUE(engine_standin::TakeOfferedTopLevelMessages().empty());
}

TEST_F(VireoWindowTest, FailedViewControllerFailsTheCreation) {
  engine_standin::FailNextViewControllerCreate();
  window_ = std::make_unique<VireoWindow>(vireo::ScriptProject(L"data"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(window_->Create(L"tavrin_app", {10, 10}, {1280, 720}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to create view controller.\n");
  EXPECT_EQ(ViewWindow(), nullptr);
}

}  // namespace
