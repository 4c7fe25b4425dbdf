// VireoView: the engine's view, shown in a child window that the host
// window embeds. Borrowed from the view controller (or a registrar).
#pragma once

#include "embedding/vireo_desktop_api.h"

namespace vireo {

class VireoView {
 public:
  // `view` is not owned.
  explicit VireoView(VireoDesktopViewRef view) : view_(view) {}
  virtual ~VireoView() = default;
  VireoView(const VireoView&) = delete;
  VireoView& operator=(const VireoView&) = delete;

  // The view's child window.
  HWND GetNativeWindow() const { return VireoDesktopViewGetHWND(view_); }

 private:
  const VireoDesktopViewRef view_;
};

}  // namespace vireo
