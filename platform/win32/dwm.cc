// The desktop window manager's window attributes, recorded per window.

#include <cstring>
#include <string>

#include "platform/win32/standin_internal.h"
#include "platform/win32/window_state.h"

namespace {

// The immersive dark mode attribute.
constexpr DWORD kDarkModeAttribute = 20;

// Attributes whose value is a BOOL: 19 is the dark-mode attribute's number
// on Windows 10 before build 18985, 20 the current one.
bool IsBoolAttribute(DWORD attribute) {
  // For these attributes DwmSetWindowAttribute requires value_size to equal sizeof(BOOL), four
  // bytes here.
  return attribute == DWMWA_NCRENDERING_ENABLED || attribute == 19 ||
         attribute == kDarkModeAttribute;
}

}  // namespace

namespace win32_standin {

// Returns a copy of every recorded call in call order, including repeats; an unknown handle yields
// an empty vector.
std::vector<DwmAttributeCall> GetDwmAttributes(HWND window) {
  internal::WindowState& state = internal::Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  internal::Window* w = internal::FindAny(state, window);
  return w != nullptr ? w->dwm_attributes : std::vector<DwmAttributeCall>();
}

}  // namespace win32_standin

extern "C" HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute,
                                                LPCVOID value,
                                                DWORD value_size) {
  using namespace win32_standin::internal;
  std::string trace;
  {
    WindowState& state = Windows();
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* w = FindLive(state, window);
    // A handle that FindLive does not find returns E_HANDLE and records nothing.
    if (w == nullptr) return E_HANDLE;
    // A null value is rejected for every attribute; other attributes accept any size, including 0.
    if (value == nullptr ||
        (IsBoolAttribute(attribute) && value_size != sizeof(BOOL))) {
      return E_INVALIDARG;
    }
    const auto* bytes = static_cast<const BYTE*>(value);
    // Each call appends its own raw bytes, so setting an attribute twice records two entries.
    w->dwm_attributes.push_back(
        {attribute, std::vector<BYTE>(bytes, bytes + value_size)});
    if (attribute == kDarkModeAttribute || attribute == 19) {
      BOOL dark;
      // memcpy reads the BOOL without assuming that value is aligned; the size check above
      // guarantees four readable bytes.
      std::memcpy(&dark, value, sizeof(dark));
      // Any nonzero value counts as dark: a value of 2 gives "set to 2 (dark)", and 0 gives "set
      // to 0 (light)".
      trace = "dark mode attribute of window " + DisplayName(*w) + " set to " +
              std::to_string(dark) + (dark ? " (dark)" : " (light)");
    }
  }
  // The transcript is written after the window lock has been released.
  if (!trace.empty()) Transcript(trace);
  return S_OK;
}
