// VireoWindow over the engine library (on Windows vireo_windows.dll over
// real Win32, elsewhere the stand-in engine over the Win32 stand-in) with
// the plugin libraries, driven through plain Win32 calls and a message
// loop of the test's own. What the engine did is read through its control
// surface (engine_control.h) and its C interface.
#include "app_shell/vireo_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "embedding/script_project.h"
#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/message_pump.h"

namespace {

// The eleven plugins that live in libraries of their own; the built-in one
// is not among them.
constexpr const char* kLibraryPlugins[] = {
    "FileSelectorWindows",
    "GalPluginCApi",
    "GeolocatorWindows",
    "PermissionHandlerWindowsPlugin",
    "PrintingPlugin",
    "ScreenRetrieverWindowsPluginCApi",
    "SharePlusWindowsPluginCApi",
    "UrlLauncherWindows",
    "VireoInappwebviewWindowsPluginCApi",
    "WebviewWindowsPlugin",
    "WindowManagerPlugin",
};

RECT ClientRect(HWND window) {
  RECT rect{};
  EXPECT_TRUE(GetClientRect(window, &rect));
  return rect;
}

void ExpectSameSize(const RECT& actual, const RECT& expected) {
  EXPECT_EQ(actual.right - actual.left, expected.right - expected.left);
  EXPECT_EQ(actual.bottom - actual.top, expected.bottom - expected.top);
}

using platform_testing::PumpMessagesUntil;

class VireoWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    engine_standin::ResetControls();
    // The windows here run no script unless a test gives one: the engine
    // would look for the application's scenario in data/.
    engine_standin::SetScenariosEnabled(false);
  }
  void TearDown() override {
    window_.reset();
    engine_standin::ResetControls();
  }

  // A created host window at the start-up origin and size.
  VireoWindow& CreateHostWindow(
      const vireo::ScriptProject& project = vireo::ScriptProject(L"data")) {
    window_ = std::make_unique<VireoWindow>(project);
    EXPECT_TRUE(window_->Create(L"tavrin_app", {10, 10}, {1280, 720}));
    return *window_;
  }

  // The view's window, found through the view controller the host window
  // offers its messages to.
  HWND ViewWindow() {
    engine_standin::TakeOfferedTopLevelMessages();
    SendMessageW(window_->GetHandle(), WM_NULL, 0, 0);
    const auto offered = engine_standin::TakeOfferedTopLevelMessages();
    if (offered.empty()) return nullptr;
    return VireoDesktopViewGetHWND(
        VireoDesktopViewControllerGetView(offered.back().controller));
  }

  std::unique_ptr<VireoWindow> window_;
};

TEST_F(VireoWindowTest, ViewFillsTheHiddenWindowWhichTheFirstFrameShows) {
  VireoWindow& window = CreateHostWindow();
  HWND view = ViewWindow();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(GetParent(view), window.GetHandle());
  // Made at exactly the client size (no resize needed afterwards).
  ExpectSameSize(ClientRect(view), ClientRect(window.GetHandle()));
  EXPECT_FALSE(IsWindowVisible(window.GetHandle()));

  // The frame the window forced comes through the message loop.
  EXPECT_TRUE(
      PumpMessagesUntil([&] { return IsWindowVisible(window.GetHandle()); }));
  EXPECT_TRUE(IsWindowVisible(view));
}

TEST_F(VireoWindowTest, EveryLibraryPluginAnswersOnItsChannel) {
  // The script side calls each plugin's channel once the first frame is
  // drawn; each plugin answers [its name, size of the request], and the
  // request null is one byte.
  const std::filesystem::path scenario =
      std::filesystem::temp_directory_path() /
      ("vireo_window_test_" +
       std::to_string(
           std::chrono::steady_clock::now().time_since_epoch().count()) +
       ".txt");
  {
    std::ofstream out(scenario);
    for (const char* plugin : kLibraryPlugins) {
      out << "call plugin_standin/" << plugin << " null\n"
          << "expect reply [\"" << plugin << "\", 1]\n";
    }
  }
  vireo::ScriptProject project(L"data");
  project.set_entrypoint_arguments({"--scenario=" + scenario.string()});
  engine_standin::SetScenariosEnabled(true);
  CreateHostWindow(project);

  const bool finished = PumpMessagesUntil([] {
    const engine_standin::ScriptResults results =
        engine_standin::LatestScriptResults();
    return results.steps_total > 0 && results.steps_run == results.steps_total;
  });
  std::filesystem::remove(scenario);
  ASSERT_TRUE(finished);
  const engine_standin::ScriptResults results =
      engine_standin::LatestScriptResults();
  ASSERT_EQ(results.exchanges.size(), std::size(kLibraryPlugins));
  for (const engine_standin::ScriptExchange& exchange : results.exchanges) {
    SCOPED_TRACE(exchange.channel);
    EXPECT_TRUE(exchange.handled) << exchange.reply;
  }
  EXPECT_TRUE(results.failed_expectations.empty())
      << results.failed_expectations.front();
}

TEST_F(VireoWindowTest, MessageHandledByTheEngineNeverReachesTheWindow) {
  VireoWindow& window = CreateHostWindow();
  HWND view = ViewWindow();
  ASSERT_NE(view, nullptr);
  const RECT before = ClientRect(view);
  engine_standin::SetTopLevelMessageResult(WM_SIZE, 42);
  ASSERT_TRUE(MoveWindow(window.GetHandle(), 10, 10, 800, 600, TRUE));
  // The base handler would have fitted the view to the new client area.
  ExpectSameSize(ClientRect(view), before);
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_SIZE, 0, 0), 42);

  engine_standin::SetTopLevelMessageResult(WM_SIZE, std::nullopt);
  // Another size: Windows sends no WM_SIZE for the rectangle a window has.
  ASSERT_TRUE(MoveWindow(window.GetHandle(), 10, 10, 900, 650, TRUE));
  ExpectSameSize(ClientRect(view), ClientRect(window.GetHandle()));
}

TEST_F(VireoWindowTest, FontChangeNotHandledByTheEngineReloadsItsFonts) {
  VireoWindow& window = CreateHostWindow();
  const int reloads = engine_standin::TotalFontReloads();
  SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(engine_standin::TotalFontReloads(), reloads + 1);
  // Handled by the engine: not reloaded by the window.
  engine_standin::SetTopLevelMessageResult(WM_FONTCHANGE, 0);
  SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(engine_standin::TotalFontReloads(), reloads + 1);
}

TEST_F(VireoWindowTest, NothingIsOfferedToTheEngineAfterWmDestroy) {
  VireoWindow& window = CreateHostWindow();
  PumpMessagesUntil([&] { return IsWindowVisible(window.GetHandle()); });
  engine_standin::TakeOfferedTopLevelMessages();
  SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window.GetHandle(), nullptr);
  // Whatever the destruction still sends or posts arrives here too.
  PumpMessagesUntil([] { return false; }, std::chrono::milliseconds(200));
  const auto offered = engine_standin::TakeOfferedTopLevelMessages();
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.back().message, static_cast<UINT>(WM_DESTROY));
}

TEST_F(VireoWindowTest, OnlyTheViewWindowLeadsToItsController) {
  VireoWindow& window = CreateHostWindow();
  HWND view = ViewWindow();
  ASSERT_NE(view, nullptr);
  EXPECT_NE(engine_standin::ViewControllerOfWindow(view), nullptr);
  // The host window keeps its own object where a view keeps its controller.
  EXPECT_EQ(engine_standin::ViewControllerOfWindow(window.GetHandle()),
            nullptr);
}

// A failed start leaves a window behind (it stays until destroyed) whose
// engine is already gone: whatever reaches that window afterwards must not
// touch the engine (ASan reports any use of the freed one).
TEST_F(VireoWindowTest, WindowOfAFailedStartCallsNothingOnTheEngine) {
  for (bool fail_engine : {false, true}) {
    SCOPED_TRACE(fail_engine ? "engine creation fails"
                             : "view controller creation fails");
    engine_standin::ResetControls();
    engine_standin::SetScenariosEnabled(false);
    if (fail_engine) {
      engine_standin::FailNextEngineCreate();
    } else {
      engine_standin::FailNextViewControllerCreate();
    }
    window_ = std::make_unique<VireoWindow>(vireo::ScriptProject(L"data"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window_->Create(L"tavrin_app", {10, 10}, {1280, 720}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to create view controller.\n");
    HWND window = window_->GetHandle();
    ASSERT_TRUE(IsWindow(window));
    engine_standin::TakeOfferedTopLevelMessages();

    RECT suggested{20, 20, 660, 380};
    SendMessageW(window, WM_FONTCHANGE, 0, 0);
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 360));
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(96, 96),
                 reinterpret_cast<LPARAM>(&suggested));
    SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    SendMessageW(window, WM_NULL, 0, 0);
    EXPECT_TRUE(MoveWindow(window, 10, 10, 800, 600, TRUE));
    platform_testing::PumpPendingMessages();
    window_.reset();  // WM_DESTROY and the rest of the teardown

    EXPECT_EQ(engine_standin::TotalFontReloads(), 0);
    EXPECT_TRUE(engine_standin::TakeOfferedTopLevelMessages().empty());
  }
}

}  // namespace
