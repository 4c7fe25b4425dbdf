// The simulated machine around the windows: monitors, the registry, console,
// COM.

#include <gtest/gtest.h>

#include <io.h>
#include <objbase.h>
#include <shellscalingapi.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/win32/win32_control.h"

namespace {

// Each test starts from a full Reset, so monitors, registry, console and COM state never carry
// over from an earlier test.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { win32_standin::Reset(); }
};

// Both axes must agree, and one of them is returned. EXPECT records a failure without stopping the
// test.
UINT DpiOf(HMONITOR monitor) {
  UINT x = 0, y = 0;
  EXPECT_EQ(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, y);
  return x;
}

// Three side-by-side monitors with distinct DPIs, so a wrong pick shows as a wrong index.
TEST_F(EnvironmentTest, MonitorFromPointPicksTheContainingElseTheNearest) {
  // Left of the primary, the primary, right of it.
  win32_standin::SetMonitors({{RECT{-1280, 0, 0, 1024}, 120},
                              {RECT{0, 0, 1920, 1080}, 96},
                              {RECT{1920, 0, 3840, 1080}, 144}});
  // An `expected` of nullopt means no monitor, which is what MonitorIndex gives for the null
  // handle.
  struct Case {
    POINT point;
    DWORD flags;
    std::optional<std::size_t> expected;
  };
  // For (-100, 1050): the left monitor overlaps in x and misses by 1050 - 1024 + 1 = 27 in y,
  // giving 729. The primary misses by 0 - (-99) + 1 = 100 in x, giving 10000. So index 0 wins.
  const Case cases[] = {
      {{10, 10}, MONITOR_DEFAULTTONEAREST, 1},
      {{-1, 0}, MONITOR_DEFAULTTONEAREST, 0},
      {{1920, 1079}, MONITOR_DEFAULTTONEAREST, 2},  // Right edge is outside.
      {{5000, 500}, MONITOR_DEFAULTTONEAREST, 2},
      {{100, -300}, MONITOR_DEFAULTTONEAREST, 1},
      {{-2000, 2000}, MONITOR_DEFAULTTONEAREST, 0},
      {{-100, 1050}, MONITOR_DEFAULTTONEAREST, 0},  // 27 below vs. 100 left.
      {{5000, 500}, MONITOR_DEFAULTTOPRIMARY, 0},
      {{5000, 500}, MONITOR_DEFAULTTONULL, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the point and flags in any failure inside the loop.
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << " flags "
                                    << c.flags);
    HMONITOR monitor = MonitorFromPoint(c.point, c.flags);
    EXPECT_EQ(win32_standin::MonitorIndex(monitor), c.expected);
  }
  // (2000, 10) lies inside the right monitor, whose DPI is 144.
  EXPECT_EQ(DpiOf(MonitorFromPoint({2000, 10}, MONITOR_DEFAULTTONEAREST)),
            144u);
}

TEST_F(EnvironmentTest, MonitorHandlesGoStaleWhenTheMonitorsChange) {
  HMONITOR old_monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONEAREST);
  EXPECT_EQ(DpiOf(old_monitor), 96u);
  // The same rectangle as before, yet the old handle is stale because the generation moved on.
  win32_standin::SetMonitors({{RECT{0, 0, 1920, 1080}, 120}});
  UINT x = 0, y = 0;
  EXPECT_EQ(GetDpiForMonitor(old_monitor, MDT_EFFECTIVE_DPI, &x, &y),
            E_INVALIDARG);
  EXPECT_EQ(DpiOf(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONEAREST)), 120u);
}

// Asks only for a DWORD, with a null type pointer and a 4-byte size.
LSTATUS ReadTheme(DWORD* value) {
  DWORD size = sizeof(*value);
  return RegGetValueW(
      HKEY_CURRENT_USER,
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, value, &size);
}

TEST_F(EnvironmentTest, ThemeValueReadsAsSetAbsentOrOfTheWrongType) {
  DWORD value = 77;
  EXPECT_EQ(ReadTheme(&value), ERROR_SUCCESS);  // Default: light.
  EXPECT_EQ(value, 1u);
  win32_standin::SetAppsUseLightTheme(0);
  EXPECT_EQ(ReadTheme(&value), ERROR_SUCCESS);
  EXPECT_EQ(value, 0u);

  // Set to a marker again, so the later check shows that the failed reads did not write.
  value = 77;
  win32_standin::SetAppsUseLightTheme(std::nullopt);
  EXPECT_EQ(ReadTheme(&value), ERROR_FILE_NOT_FOUND);
  win32_standin::SetAppsUseLightThemeWrongType();
  EXPECT_EQ(ReadTheme(&value), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(value, 77u);  // Failed reads leave the buffer alone.

  // A buffer too small for the value is reported, not overrun.
  win32_standin::SetAppsUseLightTheme(1);
  WORD small = 0;
  DWORD size = sizeof(small);
  // The lowercase path also checks that key names match regardless of case.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER,
                         L"software\\microsoft\\windows\\currentversion\\"
                         L"themes\\personalize",
                         L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                         &small, &size),
            ERROR_MORE_DATA);
  // The size is updated to the 4 bytes the value needs, even though the read failed.
  EXPECT_EQ(size, 4u);
}

TEST_F(EnvironmentTest, ConsoleAnswersAsSetAndStandardStreamsStayIntact) {
  struct Case {
    win32_standin::ConsoleState state;
    BOOL attach;
    BOOL alloc;
  };
  // Started from a console; under a debugger without one; neither.
  const Case cases[] = {{{true, false, true, false}, TRUE, FALSE},
                        {{false, true, true, false}, FALSE, TRUE},
                        {{false, false, false, false}, FALSE, FALSE}};
  // Reset at the top of each case clears the counters, so only the last case's calls remain
  // afterwards.
  for (const Case& c : cases) {
    win32_standin::Reset();
    win32_standin::SetConsoleState(c.state);
    EXPECT_EQ(AttachConsole(ATTACH_PARENT_PROCESS), c.attach);
    EXPECT_EQ(IsDebuggerPresent(), c.state.debugger_present ? TRUE : FALSE);
    EXPECT_EQ(AllocConsole(), c.alloc);
    EXPECT_EQ(win32_standin::HasConsole(), c.attach || c.alloc);
  }
  // Only the last case's single AllocConsole call counts, even though it failed.
  EXPECT_EQ(win32_standin::GetConsoleCounters().alloc_console_calls, 1);

  // Without a console, reopening on it fails; with one it is recorded, as
  // is pointing the standard descriptors at it.
  FILE* reopened = stdout;
  // No console yet, so reopening fails with EBADF.
  EXPECT_EQ(freopen_s(&reopened, "CONOUT$", "w", stdout), EBADF);
  win32_standin::SetConsoleState({false, true, true, true});
  ASSERT_TRUE(AllocConsole());
  EXPECT_EQ(freopen_s(&reopened, "CONOUT$", "w", stderr), EIO);
  EXPECT_EQ(_dup2(_fileno(stdout), 2), 0);
  // Both reopen attempts are recorded, including the first one that failed; entry 1 is the stderr
  // attempt.
  auto reopens = win32_standin::ConsoleStreamReopens();
  ASSERT_EQ(reopens.size(), 2u);
  EXPECT_EQ(reopens[1].fd, 2);
  EXPECT_FALSE(reopens[1].succeeded);
  auto duplications = win32_standin::RecordedDescriptorDuplications();
  ASSERT_EQ(duplications.size(), 1u);
  EXPECT_EQ(duplications[0].source_fd, 1);
  EXPECT_EQ(duplications[0].target_fd, 2);
}

// Repeating the same mode gives S_FALSE and a different mode gives RPC_E_CHANGED_MODE, yet all
// three count as calls. After two uninitializations, the test expects the other mode to succeed.
TEST_F(EnvironmentTest, ComCountsAndReportsRepeatedOrConflictingInitialization) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(win32_standin::ComInitializeCount(), 3);
  EXPECT_EQ(win32_standin::ComUninitializeCount(), 2);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
}

}  // namespace
