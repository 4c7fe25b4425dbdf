// The stand-in's top-level window-procedure delegates: registrars add and
// remove them, the view controller offers each top-level window message to
// them before anything else, and a registrar's go with it.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/engine_internal.h"

namespace engine_standin {

std::optional<LRESULT> OfferToWindowProcDelegates(VireoDesktopEngine* engine,
                                                  HWND window, UINT message,
                                                  WPARAM wparam,
                                                  LPARAM lparam) {
  // A delegate may add or remove delegates, or send another message through
  // the window procedure, while it runs: the offer walks the entries as
  // they were when it began, and looks each one up again before calling it.
  // One may even end the engine (by destroying the window that holds its
  // view), which ends the offer.
  std::vector<std::uint64_t> serials;
  serials.reserve(engine->window_proc_delegates.size());
  for (const WindowProcDelegateEntry& entry : engine->window_proc_delegates) {
    serials.push_back(entry.serial);
  }
  const std::weak_ptr<const bool> alive = engine->alive;
  for (const std::uint64_t serial : serials) {
    if (alive.expired()) break;
    const auto& entries = engine->window_proc_delegates;
    const auto found =
        std::find_if(entries.begin(), entries.end(),
                     [serial](const WindowProcDelegateEntry& entry) {
                       return entry.serial == serial;
                     });
    if (found == entries.end()) continue;
    const VireoDesktopWindowProcDelegate delegate = found->delegate;
    void* const user_data = found->user_data;
    LRESULT result = 0;
    if (delegate(window, message, wparam, lparam, user_data, &result)) {
      return result;
    }
  }
  return std::nullopt;
}

void DropWindowProcDelegates(VireoDesktopEngine* engine,
                             VireoDesktopPluginRegistrar* registrar) {
  std::erase_if(engine->window_proc_delegates,
                [registrar](const WindowProcDelegateEntry& entry) {
                  return entry.registrar == registrar;
                });
}

std::optional<LRESULT> OfferWindowMessageToDelegates(
    VireoDesktopEngineRef engine, HWND window, UINT message, WPARAM wparam,
    LPARAM lparam) {
  if (engine == nullptr) return std::nullopt;
  return OfferToWindowProcDelegates(engine, window, message, wparam, lparam);
}

std::size_t WindowProcDelegateCount(VireoDesktopEngineRef engine) {
  return engine == nullptr ? 0 : engine->window_proc_delegates.size();
}

}  // namespace engine_standin

extern "C" {

void VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
    VireoDesktopPluginRegistrarRef registrar,
    VireoDesktopWindowProcDelegate delegate, void* user_data) {
  if (registrar == nullptr || delegate == nullptr) return;
  VireoDesktopEngine* const engine = registrar->engine;
  for (engine_standin::WindowProcDelegateEntry& entry :
       engine->window_proc_delegates) {
    if (entry.registrar == registrar && entry.delegate == delegate) {
      entry.user_data = user_data;
      return;
    }
  }
  engine->window_proc_delegates.push_back(
      engine_standin::WindowProcDelegateEntry{
          registrar, delegate, user_data,
          engine->next_window_proc_delegate_serial++});
}

void VireoDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
    VireoDesktopPluginRegistrarRef registrar,
    VireoDesktopWindowProcDelegate delegate) {
  if (registrar == nullptr) return;
  std::erase_if(
      registrar->engine->window_proc_delegates,
      [registrar,
       delegate](const engine_standin::WindowProcDelegateEntry& entry) {
        return entry.registrar == registrar && entry.delegate == delegate;
      });
}

}  // extern "C"
