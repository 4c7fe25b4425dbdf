#include "embedding/vireo_view_controller.h"

#include <iostream>

namespace vireo {

VireoViewController::VireoViewController(int width, int height,
                                         const ScriptProject& project) {
  engine_ = std::make_shared<VireoEngine>(project);
  controller_ =
      VireoDesktopViewControllerCreate(width, height, engine_->RelinquishEngine());
  if (controller_ == nullptr) {
    std::cerr << "Failed to create view controller.\n";
    // The engine's interface took the engine over and has ended it: the
    // wrapper's handle (and its messenger's) now point at freed memory.
    // A controller without a view therefore keeps no engine at all.
    engine_.reset();
    return;
  }
  view_ = std::make_unique<VireoView>(
      VireoDesktopViewControllerGetView(controller_));
}

VireoViewController::~VireoViewController() {
  if (controller_ != nullptr) {
    VireoDesktopViewControllerDestroy(controller_);
  }
  view_.reset();
  engine_.reset();
}

void VireoViewController::ForceRedraw() {
  if (controller_ == nullptr) return;
  VireoDesktopViewControllerForceRedraw(controller_);
}

std::optional<LRESULT> VireoViewController::HandleTopLevelWindowProc(
    HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (controller_ == nullptr) return std::nullopt;
  LRESULT result = 0;
  if (VireoDesktopViewControllerHandleTopLevelWindowProc(
          controller_, window, message, wparam, lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

}  // namespace vireo
