// The view's painting over the Win32 stand-in, which has no drawing: the
// view paints nothing, a frame invalidates nothing (so the loop carries no
// WM_PAINT that nothing would draw), and a WM_PAINT the host causes only
// validates.

#include "platform/engine/engine_internal.h"

namespace engine_standin {

void InvalidateView(HWND) {}

void PaintInvalidNow(HWND) {}

void PaintView(HWND view, const SessionStatus*) {
  PAINTSTRUCT paint;
  BeginPaint(view, &paint);
  EndPaint(view, &paint);
}

}  // namespace engine_standin
