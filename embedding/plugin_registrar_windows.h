// PluginRegistrarWindows: the PluginRegistrar a plugin gets on this
// platform, adding the engine's view (absent when the engine has none) and a
// table of window-procedure delegates, which nothing in this host fills.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "embedding/plugin_registrar.h"
#include "embedding/vireo_desktop_api.h"
#include "embedding/vireo_view.h"

namespace vireo {

// Offered a top-level window message; a result means it was handled.
using WindowProcDelegate = std::function<std::optional<LRESULT>(
    HWND window, UINT message, WPARAM wparam, LPARAM lparam)>;

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  // `registrar` is not owned.
  explicit PluginRegistrarWindows(VireoDesktopPluginRegistrarRef registrar);
  ~PluginRegistrarWindows() override;

  // The engine's view, or null.
  VireoView* GetView() { return view_.get(); }

 private:
  std::unique_ptr<VireoView> view_;
  [[maybe_unused]] std::int32_t next_window_proc_delegate_id_ = 1;
  std::map<std::int32_t, WindowProcDelegate> window_proc_delegates_;
};

}  // namespace vireo
