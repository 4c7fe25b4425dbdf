#include "app_shell/vireo_window.h"

#include <optional>
#include <utility>

#include "app_shell/plugin_registrant.h"

VireoWindow::VireoWindow(const vireo::ScriptProject& project)
    : project_(project) {}

VireoWindow::~VireoWindow() { view_controller_.reset(); }

bool VireoWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;

  const RECT frame = GetClientArea();
  // The view is sized in physical pixels: exactly the client area.
  view_controller_ = std::make_unique<vireo::VireoViewController>(
      frame.right - frame.left, frame.bottom - frame.top, project_);
  if (view_controller_->engine() == nullptr ||
      view_controller_->view() == nullptr) {
    // The window stays until destroyed (the base's contract), but a failed
    // start leaves no controller for its messages to reach: the engine it
    // was handed has already been ended.
    view_controller_.reset();
    return false;
  }
  RegisterPlugins(view_controller_->engine());
  SetChildContent(view_controller_->view()->GetNativeWindow());

  // Hidden until the engine has something to show. A frame drawn before
  // this callback exists does not count: the redraw below makes another.
  view_controller_->engine()->SetNextFrameCallback([this]() { this->Show(); });
  view_controller_->ForceRedraw();
  return true;
}

void VireoWindow::OnDestroy() {
  if (view_controller_) {
    // Detached first, so nothing reached from the engine's shutdown finds a
    // half-destroyed controller on this window.
    std::unique_ptr<vireo::VireoViewController> controller =
        std::move(view_controller_);
    controller.reset();
  }
  Win32Window::OnDestroy();
}

LRESULT VireoWindow::MessageHandler(HWND window, UINT const message,
                                    WPARAM const wparam,
                                    LPARAM const lparam) noexcept {
  if (view_controller_) {
    std::optional<LRESULT> result = view_controller_->HandleTopLevelWindowProc(
        window, message, wparam, lparam);
    if (result) return *result;
  }

  switch (message) {
    case WM_FONTCHANGE:
      if (view_controller_ && view_controller_->engine() != nullptr) {
        view_controller_->engine()->ReloadSystemFonts();
      }
      break;
  }

  return Win32Window::MessageHandler(window, message, wparam, lparam);
}
