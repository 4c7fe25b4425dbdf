// The view's painting over real Win32: GDI fills with the device context's
// own brush, so there is no brush object to own or free.

#include "platform/engine/view_paint.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/engine/engine_internal.h"

namespace engine_standin {

namespace {

void Fill(HDC dc, const RECT& rect, ViewColor color) {
  SetDCBrushColor(dc, RGB(color.red, color.green, color.blue));
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

}  // namespace

void InvalidateView(HWND view) {
  // No background erase: the paint covers every pixel.
  InvalidateRect(view, nullptr, FALSE);
}

void PaintInvalidNow(HWND view) {
  // Sends WM_PAINT at once when the view is visible and invalid; returns at
  // once otherwise, so a frame never waits for a window that is hidden.
  UpdateWindow(view);
}

void PaintView(HWND view) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(view, &paint);
  if (dc == nullptr) return;
  // The whole client area is drawn; the device context clips it to what is
  // invalid.
  RECT client;
  GetClientRect(view, &client);
  Fill(dc, client, kViewBorderColor);
  RECT inner = client;
  InflateRect(&inner, -kViewBorderWidth, -kViewBorderWidth);
  if (inner.right > inner.left && inner.bottom > inner.top) {
    Fill(dc, inner, kViewFillColor);
  }
  EndPaint(view, &paint);
}

}  // namespace engine_standin
