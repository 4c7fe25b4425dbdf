/*
 * Passes a top-level window message to the delegates this registrar holds, and keeps the engine's
 * one callback for the registrar registered only while the delegate table is not empty. Register
 * and Unregister switch that engine registration on and off as the table fills and empties.
 * OnTopLevelWindowProc is the C entry the engine calls, with this registrar as user data.
 * CallTopLevelWindowProcDelegates walks a copy of the ids in ascending order, which is
 * registration order because ids only grow. The destructor clears the plugins first, so they can
 * remove their delegates, then drops any engine registration still left.
 */
#include "embedding/plugin_registrar_windows.h"

#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace vireo {

PluginRegistrarWindows::PluginRegistrarWindows(
    VireoDesktopPluginRegistrarRef registrar)
    : PluginRegistrar(registrar) {
  VireoDesktopViewRef view = VireoDesktopPluginRegistrarGetView(registrar);
  // Without an engine view, view_ stays empty and GetView returns null.
  if (view != nullptr) view_ = std::make_unique<VireoView>(view);
}

PluginRegistrarWindows::~PluginRegistrarWindows() {
  // Plugins go while the view (and the base's messenger and texture
  // registrar) still exist, and may unregister their delegates as they go.
  ClearPlugins();
  view_.reset();
  // The table is non-empty here only if delegates outlived their plugins; if the plugins removed
  // them all, Unregister has already dropped the engine registration.
  if (!window_proc_delegates_.empty()) {
    VireoDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
        registrar(), &PluginRegistrarWindows::OnTopLevelWindowProc);
    window_proc_delegates_.clear();
  }
}

int PluginRegistrarWindows::RegisterTopLevelWindowProcDelegate(
    WindowProcDelegate delegate) {
  // Only the first delegate registers the engine callback, so adding more never registers this
  // registrar twice.
  if (window_proc_delegates_.empty()) {
    VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
        registrar(), &PluginRegistrarWindows::OnTopLevelWindowProc, this);
  }
  // Ids start at 1 and only grow, so map order is registration order: register A (1) and B (2),
  // unregister 1, register C (3), and C is asked after B.
  const std::int32_t id = next_window_proc_delegate_id_++;
  window_proc_delegates_.emplace(
      id, std::make_shared<const WindowProcDelegate>(std::move(delegate)));
  return id;
}

void PluginRegistrarWindows::UnregisterTopLevelWindowProcDelegate(int proc_id) {
  // An unknown or already removed id returns before the engine registration is touched.
  if (window_proc_delegates_.erase(proc_id) == 0) return;
  if (window_proc_delegates_.empty()) {
    VireoDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
        registrar(), &PluginRegistrarWindows::OnTopLevelWindowProc);
  }
}

bool PluginRegistrarWindows::OnTopLevelWindowProc(HWND window, UINT message,
                                                  WPARAM wparam, LPARAM lparam,
                                                  void* user_data,
                                                  LRESULT* result) {
  // user_data is the `this` passed when the callback was registered.
  auto* self = static_cast<PluginRegistrarWindows*>(user_data);
  const std::optional<LRESULT> handled =
      self->CallTopLevelWindowProcDelegates(window, message, wparam, lparam);
  // Returning false leaves *result untouched and lets the engine offer the message elsewhere.
  if (!handled) return false;
  *result = *handled;
  return true;
}

std::optional<LRESULT> PluginRegistrarWindows::CallTopLevelWindowProcDelegates(
    HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The ids as they were when the message came: a delegate may change the
  // table (or end the registrar) while it runs.
  std::vector<std::int32_t> ids;
  ids.reserve(window_proc_delegates_.size());
  for (const auto& [id, delegate] : window_proc_delegates_) ids.push_back(id);
  // If a delegate destroys the registrar, alive_ goes with it, and expired() stops the loop before
  // the destroyed map is touched.
  const std::weak_ptr<const bool> alive = alive_;
  for (const std::int32_t id : ids) {
    if (alive.expired()) break;
    const auto found = window_proc_delegates_.find(id);
    // A delegate removed by an earlier one in this same pass is skipped.
    if (found == window_proc_delegates_.end()) continue;
    // The copy keeps the delegate alive even if it unregisters itself during the call.
    const std::shared_ptr<const WindowProcDelegate> delegate = found->second;
    // Nothing may cross back into the engine's C callback.
    std::string failure;
    try {
      std::optional<LRESULT> handled =
          (*delegate)(window, message, wparam, lparam);
      // The first result wins, and later delegates are not asked.
      if (handled) return handled;
      continue;
    } catch (const std::exception& error) {
      failure = std::string(" (") + error.what() + ")";
    } catch (...) {
    }
    // Reached only after a throw; `failure` stays empty for an exception not derived from
    // std::exception.
    std::cerr << "Window-procedure delegate " + std::to_string(id) +
                     " threw on message " + std::to_string(message) + failure +
                     "; taken as not handled.\n";
  }
  return std::nullopt;
}

}  // namespace vireo
