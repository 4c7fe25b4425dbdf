// Monitors: rectangles with a DPI, chosen by point or by window.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/win32/standin_internal.h"
#include "platform/win32/win32_control.h"

namespace {

// A single 1920 x 1080 monitor at the origin at the default DPI. It serves both as the starting
// list and as the list ResetMonitors restores.
std::vector<win32_standin::Monitor> DefaultMonitors() {
  return {win32_standin::Monitor{RECT{0, 0, 1920, 1080},
                                 USER_DEFAULT_SCREEN_DPI}};
}

// Handles change with every SetMonitors so that stale ones are noticed.
constexpr std::uintptr_t kHandleBase = 0x6D000000;
// Each generation owns a block of this many handle values. SetMonitors ignores lists this long or
// longer, so a list's handles stay inside its block.
constexpr std::uintptr_t kHandlesPerList = 0x100;

// `generation` counts accepted SetMonitors calls and is built into every handle, so handles from
// an older list stop matching.
struct MonitorState {
  std::mutex mutex;
  std::vector<win32_standin::Monitor> monitors = DefaultMonitors();
  std::uintptr_t generation = 0;
};

// Never deleted, like the other per-area states.
MonitorState& ProcessMonitorState() {
  static auto* state = new MonitorState;
  return *state;
}

// The handle is base + generation * 0x100 + index + 1. For example, generation 2 and index 1 give
// 0x6D000000 + 0x200 + 2 = 0x6D000202.
HMONITOR HandleOf(const MonitorState& state, std::size_t index) {
  return reinterpret_cast<HMONITOR>(
      kHandleBase + state.generation * kHandlesPerList + index + 1);
}

// Inverts HandleOf for the current generation only. In generation 1, `first` is base + 0x101, so
// generation 0's base + 1 falls below it and yields nullopt. The unsigned subtraction happens only
// after `value >= first` is checked.
std::optional<std::size_t> IndexOf(const MonitorState& state,
                                   HMONITOR monitor) {
  auto value = reinterpret_cast<std::uintptr_t>(monitor);
  std::uintptr_t first = kHandleBase + state.generation * kHandlesPerList + 1;
  if (value < first || value - first >= state.monitors.size()) {
    return std::nullopt;
  }
  return value - first;
}

// Distance along one axis from [low, high) to [a_low, a_high); 0 if they
// overlap.
std::int64_t Gap(std::int64_t low, std::int64_t high, std::int64_t a_low,
                 std::int64_t a_high) {
  // The + 1 measures from the nearest pixel inside the area. For example, a point at x = 5000,
  // taken as [5000, 5001), against [1920, 3840) gives 5000 - 3840 + 1 = 1161.
  if (high <= a_low) return a_low - high + 1;
  if (a_high <= low) return low - a_high + 1;
  return 0;
}

std::int64_t SquaredDistance(const RECT& a, const RECT& b) {
  // Both gaps are zero exactly when the areas overlap. Squaring in 64 bits keeps large screen
  // coordinates from overflowing.
  std::int64_t dx = Gap(a.left, a.right, b.left, b.right);
  std::int64_t dy = Gap(a.top, a.bottom, b.top, b.bottom);
  return dx * dx + dy * dy;
}

// Rectangles that only touch give a width or height of 0 and so no overlap. A point at x = 1920
// shares no area with [0, 1920).
std::int64_t OverlapArea(const RECT& a, const RECT& b) {
  std::int64_t width = std::min<std::int64_t>(a.right, b.right) -
                       std::max<std::int64_t>(a.left, b.left);
  std::int64_t height = std::min<std::int64_t>(a.bottom, b.bottom) -
                        std::max<std::int64_t>(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

// The monitor overlapping `area` most; else, by `flags`, none, the primary
// or the nearest.
HMONITOR Choose(const RECT& area, DWORD flags) {
  // The lock is held through HandleOf, so the chosen index and the generation come from the same
  // list.
  std::lock_guard<std::mutex> lock(ProcessMonitorState().mutex);
  const auto& monitors = ProcessMonitorState().monitors;
  std::size_t best = monitors.size();
  std::int64_t best_overlap = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    std::int64_t overlap = OverlapArea(area, monitors[i].rect);
    // The comparison is strict, so on equal overlap the earlier monitor in the list wins.
    if (overlap > best_overlap) {
      best = i;
      best_overlap = overlap;
    }
  }
  // No monitor overlaps. MONITOR_DEFAULTTONULL gives null; MONITOR_DEFAULTTOPRIMARY, or any other
  // value, falls to index 0, the list's first entry. The nearest search then replaces that
  // default.
  if (best == monitors.size()) {
    if (flags == MONITOR_DEFAULTTONULL) return nullptr;
    best = 0;
    if (flags == MONITOR_DEFAULTTONEAREST) {
      std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
      for (std::size_t i = 0; i < monitors.size(); ++i) {
        std::int64_t distance = SquaredDistance(area, monitors[i].rect);
        // Strict here too: on equal distance the earlier monitor wins.
        if (distance < best_distance) {
          best = i;
          best_distance = distance;
        }
      }
    }
  }
  return HandleOf(ProcessMonitorState(), best);
}

}  // namespace

namespace win32_standin {

// An empty or too-long list is ignored silently, leaving both the list and the generation
// unchanged. An accepted list makes every earlier handle stale, even if the list is identical.
void SetMonitors(std::vector<Monitor> monitors) {
  if (monitors.empty() || monitors.size() >= kHandlesPerList) return;
  std::lock_guard<std::mutex> lock(ProcessMonitorState().mutex);
  ProcessMonitorState().monitors = std::move(monitors);
  ++ProcessMonitorState().generation;
}

// Gives nullopt for null, stale or unknown handles.
std::optional<std::size_t> MonitorIndex(HMONITOR monitor) {
  std::lock_guard<std::mutex> lock(ProcessMonitorState().mutex);
  return IndexOf(ProcessMonitorState(), monitor);
}

namespace internal {

// Goes through SetMonitors, so a reset also advances the generation and makes earlier handles
// stale.
void ResetMonitors() { SetMonitors(DefaultMonitors()); }

}  // namespace internal
}  // namespace win32_standin

extern "C" HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags) {
  // A point is the 1 x 1 area at it.
  return Choose(RECT{point.x, point.y, point.x + 1, point.y + 1}, flags);
}

// A handle that is not a live window fails with null whatever the flags, including
// MONITOR_DEFAULTTOPRIMARY.
extern "C" HMONITOR WINAPI MonitorFromWindow(HWND window, DWORD flags) {
  RECT rect{};
  if (!win32_standin::internal::WindowScreenRect(window, &rect)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A zero-area rectangle overlaps nothing, so without this the window would always fall to the
  // default even while sitting on a monitor.
  if (rect.right <= rect.left || rect.bottom <= rect.top) {
    // An empty window is where its corner is.
    rect.right = rect.left + 1;
    rect.bottom = rect.top + 1;
  }
  return Choose(rect, flags);
}

// Every accepted DPI type reports the monitor's single stored value in both x and y. A stale
// handle gives E_INVALIDARG.
extern "C" HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor,
                                           MONITOR_DPI_TYPE dpi_type,
                                           UINT* dpi_x, UINT* dpi_y) {
  if (dpi_x == nullptr || dpi_y == nullptr || dpi_type < MDT_EFFECTIVE_DPI ||
      dpi_type > MDT_RAW_DPI) {
    return E_INVALIDARG;
  }
  std::lock_guard<std::mutex> lock(ProcessMonitorState().mutex);
  std::optional<std::size_t> index = IndexOf(ProcessMonitorState(), monitor);
  if (!index) return E_INVALIDARG;
  *dpi_x = *dpi_y = ProcessMonitorState().monitors[*index].dpi;
  return S_OK;
}
