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
  VireoDesktopViewControllerForceRedraw(controller_);
}

std::optional<LRESULT> VireoViewController::HandleTopLevelWindowProc(
    HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (VireoDesktopViewControllerHandleTopLevelWindowProc(
          controller_, window, message, wparam, lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

}  // namespace vireo
