// The view's painting over real Win32: GDI fills with the device context's
// own brush, so there is no brush object to own or free; the status text's
// font is owned for the length of one paint.

#include "platform/engine/view_paint.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_internal.h"
#include "platform/engine/session_status.h"

namespace engine_standin {

namespace {

// Owns a GDI font.
class ScopedFont {
 public:
  explicit ScopedFont(HFONT font) : font_(font) {}
  ~ScopedFont() {
    if (font_ != nullptr) DeleteObject(font_);
  }
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;

  HFONT get() const { return font_; }

 private:
  const HFONT font_;
};

// Puts a font into a device context and takes it out again.
class SelectedFont {
 public:
  SelectedFont(HDC dc, HFONT font) : dc_(dc), old_(SelectObject(dc, font)) {}
  ~SelectedFont() { SelectObject(dc_, old_); }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

 private:
  const HDC dc_;
  const HGDIOBJ old_;
};

void Fill(HDC dc, const RECT& rect, ViewColor color) {
  SetDCBrushColor(dc, RGB(color.red, color.green, color.blue));
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

std::wstring Widened(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

// The status lines from the top-left of `inner`, as many as fit; a line
// too long for the view ends in an ellipsis.
void DrawStatus(HWND view, HDC dc, const RECT& inner,
                const SessionStatus& status) {
  const UINT dpi = VireoDesktopGetDpiForMonitor(
      MonitorFromWindow(view, MONITOR_DEFAULTTONEAREST));
  const int margin = MulDiv(kViewTextMargin, static_cast<int>(dpi), 96);
  // Without smoothing, every pixel of the text is the text colour.
  const ScopedFont font(
      CreateFontW(-MulDiv(kViewTextHeight, static_cast<int>(dpi), 96), 0, 0, 0,
                  FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  NONANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
  if (font.get() == nullptr) return;
  const SelectedFont selected(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(
      dc, RGB(kViewTextColor.red, kViewTextColor.green, kViewTextColor.blue));
  TEXTMETRICW metrics;
  if (!GetTextMetricsW(dc, &metrics)) return;
  const int line_height = metrics.tmHeight + metrics.tmExternalLeading;
  RECT line{inner.left + margin, inner.top + margin, inner.right - margin,
            inner.top + margin + line_height};
  for (const std::string& text : status.Lines()) {
    if (line.bottom > inner.bottom - margin || line.right <= line.left) break;
    std::wstring wide = Widened(text);
    DrawTextW(dc, wide.data(), static_cast<int>(wide.size()), &line,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    OffsetRect(&line, 0, line_height);
  }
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

void PaintView(HWND view, const SessionStatus* status) {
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
    if (status != nullptr) DrawStatus(view, dc, inner, *status);
  }
  EndPaint(view, &paint);
}

}  // namespace engine_standin
