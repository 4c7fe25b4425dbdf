// What the engine stand-in paints in its view, so that a test or a
// screenshot check can tell the engine's view from anything else on screen:
// a border kViewBorderWidth pixels wide in kViewBorderColor around a fill of
// kViewFillColor, covering the view's whole client area. A view narrower or
// lower than two borders is all border.
//
// While the script side plays a scenario, its status (session_status.h) is
// written over the fill in kViewTextColor, one line per status line,
// starting kViewTextMargin pixels inside the border's top-left corner, in a
// font kViewTextHeight pixels high (both at 96 DPI, scaled with the
// monitor's DPI). The text stays in the top quarter of a view the host's
// size, away from the middle.
//
// Only the Windows build paints (view_paint_win.cc); the Win32 stand-in has
// no drawing, so off Windows the view stays unpainted.
//
// Plain constants, safe from any thread.
#pragma once

#include <cstdint>

namespace engine_standin {

struct ViewColor {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;

  friend constexpr bool operator==(const ViewColor&,
                                   const ViewColor&) = default;
};

// Amber border, blue fill.
inline constexpr ViewColor kViewBorderColor{255, 176, 0};
inline constexpr ViewColor kViewFillColor{24, 96, 200};
inline constexpr int kViewBorderWidth = 4;
// White text, drawn without smoothing so that its pixels are this colour.
inline constexpr ViewColor kViewTextColor{255, 255, 255};
inline constexpr int kViewTextMargin = 12;
inline constexpr int kViewTextHeight = 20;

// The colour the view paints at client pixel (x, y) of a width x height
// client area.
// REQUIRES: 0 <= x < width, 0 <= y < height.
constexpr ViewColor ViewPixelColor(int x, int y, int width, int height) {
  const bool in_border = x < kViewBorderWidth || y < kViewBorderWidth ||
                         x >= width - kViewBorderWidth ||
                         y >= height - kViewBorderWidth;
  return in_border ? kViewBorderColor : kViewFillColor;
}

}  // namespace engine_standin
