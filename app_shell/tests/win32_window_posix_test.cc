/*
 * Tests Win32Window against the win32_standin control functions, which set up monitors, the app
 * theme registry value and missing libraries, then read back what the window did. Every test
 * starts from a reset, and looping tests reset again for each case so no record carries over. Each
 * case creates a window and checks the recorded outer rectangle, visibility, DWM attribute calls,
 * non-client DPI scaling calls, library references and posted quits.
 */
#include "app_shell/win32_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_control.h"

namespace {

using win32_standin::GetWindowInfo;

class Win32WindowPosixTest : public testing::Test {
 protected:
  void SetUp() override { win32_standin::Reset(); }
  void TearDown() override { win32_standin::Reset(); }
};

TEST_F(Win32WindowPosixTest, OriginAndSizeScaleWithTheDpiOfTheNearestMonitor) {
  struct Case {
    UINT dpi;
    // The factor is dpi / 96. At 144 it is 1.5, so 10 becomes 15 and 1280 × 720 becomes 1920 ×
    // 1080, giving 15 + 1920 = 1935 and 15 + 1080 = 1095. At 120 it is 1.25, so 10 × 1.25 = 12.5
    // becomes 12 and the size becomes 1600 × 900.
    RECT expected;  // outer rectangle in physical pixels
  } cases[] = {
      {96, {10, 10, 1290, 730}},
      {144, {15, 15, 1935, 1095}},
      {120, {12, 12, 1612, 912}},  // 12.5 is truncated to 12
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    win32_standin::Reset();
    win32_standin::SetMonitors({{{0, 0, 3840, 2160}, c.dpi}});
    Win32Window window;
    ASSERT_TRUE(window.Create(L"tavrin_app", {10, 10}, {1280, 720}));
    const RECT rect = GetWindowInfo(window.GetHandle())->rect;
    EXPECT_EQ(rect.left, c.expected.left);
    EXPECT_EQ(rect.top, c.expected.top);
    EXPECT_EQ(rect.right, c.expected.right);
    EXPECT_EQ(rect.bottom, c.expected.bottom);
    EXPECT_FALSE(GetWindowInfo(window.GetHandle())->visible);
  }
}

TEST_F(Win32WindowPosixTest, DpiComesFromTheLogicalOriginBeforeScaling) {
  // (1900, 10) lies on the 96-DPI monitor; scaled by 1.5 first it would
  // land on the 144-DPI one.
  win32_standin::SetMonitors(
      {{{0, 0, 1920, 1080}, 96}, {{1920, 0, 3840, 1080}, 144}});
  Win32Window window;
  ASSERT_TRUE(window.Create(L"t", {1900, 10}, {100, 100}));
  // At 96 DPI the factor is 1.0, so left stays 1900. Had 1.5 been applied first, 1900 would become
  // 2850 and fall on the second monitor.
  EXPECT_EQ(GetWindowInfo(window.GetHandle())->rect.left, 1900);
}

TEST_F(Win32WindowPosixTest, TitleBarFollowsTheAppTheme) {
  struct Case {
    const char* name;
    std::optional<DWORD> apps_use_light_theme;
    bool wrong_type;
    // The value is recorded as four bytes with the flag in the first: a light-theme value of 0
    // gives 1, and 1 gives 0.
    std::optional<BYTE> dark_mode;  // attribute 20's first byte, if set
  } cases[] = {
      {"dark", 0, false, 1},
      {"light", 1, false, 0},
      {"absent", std::nullopt, false, std::nullopt},
      {"not a DWORD", std::nullopt, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win32_standin::Reset();
    if (c.wrong_type) {
      win32_standin::SetAppsUseLightThemeWrongType();
    } else {
      win32_standin::SetAppsUseLightTheme(c.apps_use_light_theme);
    }
    Win32Window window;
    ASSERT_TRUE(window.Create(L"t", {10, 10}, {200, 100}));
    const auto calls = win32_standin::GetDwmAttributes(window.GetHandle());
    if (!c.dark_mode) {
      // With no value, or one of the wrong type, the window sets no attribute at all.
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].attribute, 20u);
    EXPECT_EQ(calls[0].value, (std::vector<BYTE>{*c.dark_mode, 0, 0, 0}));
  }
}

TEST_F(Win32WindowPosixTest, ThemeIsReadAgainWhenTheColorizationChanges) {
  Win32Window window;
  ASSERT_TRUE(window.Create(L"t", {10, 10}, {200, 100}));
  win32_standin::SetAppsUseLightTheme(0);
  SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  const auto calls = win32_standin::GetDwmAttributes(window.GetHandle());
  // The first call is the one made during creation; the message adds the second, read with the new
  // dark setting.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].value[0], 1);
}

TEST_F(Win32WindowPosixTest, NonClientDpiScalingIsEnabledDuringCreationIfAvailable) {
  {
    Win32Window window;
    ASSERT_TRUE(window.Create(L"t", {10, 10}, {200, 100}));
    const auto calls = win32_standin::EnableNonClientDpiScalingCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].window, window.GetHandle());
    // The call happens while WM_NCCREATE is handled, and afterwards no user32 reference is left
    // held.
    EXPECT_TRUE(calls[0].during_nccreate);
    EXPECT_EQ(win32_standin::User32References(), 0);
  }
  for (bool user32_missing : {true, false}) {
    win32_standin::Reset();
    win32_standin::SetUser32Missing(user32_missing);
    // One case lacks the library, the other only the function. Creation still succeeds in both,
    // with no call and no reference left behind.
    win32_standin::SetEnableNonClientDpiScalingMissing(!user32_missing);
    Win32Window window;
    EXPECT_TRUE(window.Create(L"t", {10, 10}, {200, 100}));
    EXPECT_TRUE(win32_standin::EnableNonClientDpiScalingCalls().empty());
    EXPECT_EQ(win32_standin::User32References(), 0);
  }
}

// Windows keeps a posted quit as a flag, so the portable test cannot tell
// one PostQuitMessage from two; the stand-in counts them.
TEST_F(Win32WindowPosixTest, QuitOnClosePostsTheQuitExactlyOnce) {
  for (bool quit_on_close : {false, true}) {
    SCOPED_TRACE(quit_on_close);
    win32_standin::Reset();
    Win32Window window;
    ASSERT_TRUE(window.Create(L"t", {10, 10}, {200, 100}));
    window.SetQuitOnClose(quit_on_close);
    SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
    // Without quit-on-close, closing posts no quit; with it, exactly one.
    EXPECT_EQ(win32_standin::PostQuitMessageCount(), quit_on_close ? 1 : 0);
  }
}

}  // namespace
