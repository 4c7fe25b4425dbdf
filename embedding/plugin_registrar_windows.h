// PluginRegistrarWindows: the PluginRegistrar a plugin gets on this
// platform, adding the engine's view (absent when the engine has none) and
// top-level window-procedure delegates, through which a plugin sees the
// messages of the app's top-level window (a power or display change, a hot
// key, a setting change) before the app handles them.
//
// The host's window procedure offers each message to the engine first; the
// engine asks the delegates of every plugin in turn, and the first that
// returns a result ends the message there: the window procedure returns
// that result. Within one registrar the delegates are asked in the order
// they were registered; across plugins, in the order their registrars
// registered their first delegate.
//
// Window thread only.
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

// Offered a top-level window message; a result means it was handled, and
// the window procedure returns it. A delegate that throws is treated as not
// handling the message (one line on the standard error stream says so).
using WindowProcDelegate = std::function<std::optional<LRESULT>(
    HWND window, UINT message, WPARAM wparam, LPARAM lparam)>;

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  // `registrar` is not owned.
  explicit PluginRegistrarWindows(VireoDesktopPluginRegistrarRef registrar);
  ~PluginRegistrarWindows() override;

  // The engine's view, or null.
  VireoView* GetView() { return view_.get(); }

  // Adds `delegate` after the registrar's others; returns its id (from 1
  // up, never reused) for UnregisterTopLevelWindowProcDelegate. The
  // registrar keeps it until it is unregistered or the registrar goes
  // (after its plugins). A delegate may register and unregister delegates,
  // itself included, while it runs; one unregistered is not asked again.
  int RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate);

  // Removes the delegate with that id; an unknown id does nothing.
  void UnregisterTopLevelWindowProcDelegate(int proc_id);

 private:
  // The engine's one delegate for this registrar, registered while the
  // table below is not empty: asks the table's delegates in order.
  static bool OnTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam, void* user_data,
                                   LRESULT* result);
  std::optional<LRESULT> CallTopLevelWindowProcDelegates(HWND window,
                                                         UINT message,
                                                         WPARAM wparam,
                                                         LPARAM lparam);

  std::unique_ptr<VireoView> view_;
  std::int32_t next_window_proc_delegate_id_ = 1;
  // Shared with a call in progress, so that a delegate unregistering
  // itself is not destroyed while it runs.
  std::map<std::int32_t, std::shared_ptr<const WindowProcDelegate>>
      window_proc_delegates_;
  // Lives as long as the registrar: a delegate may end the engine, and with
  // it this registrar, while the registrar's delegates are being asked.
  const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace vireo
