// VireoEngine: creates and owns one engine and the messenger over it.
//
// The engine is made from a ScriptProject at construction. A view
// controller takes the engine over (RelinquishEngine); from then on the
// controller ends the engine and this wrapper only keeps using the handle.
// A wrapper that still owns its engine destroys it on destruction.
//
// Destruction order matters to callers: the engine (if still owned) ends
// first, then the next-frame callback and finally the messenger with its
// handler table, so no handler is freed while an engine could still call
// it. All calls come from the window thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "embedding/plugin_registry.h"
#include "embedding/script_project.h"
#include "embedding/vireo_desktop_api.h"
#include "messaging/binary_messenger.h"
#include "messaging/binary_messenger_impl.h"

namespace vireo {

class VireoEngine : public PluginRegistry {
 public:
  // Creates the engine for `project`. When creation fails the handle stays
  // null, the messenger wraps a null messenger handle, and registrar
  // requests report the failure.
  explicit VireoEngine(const ScriptProject& project);
  ~VireoEngine() override;

  // Without an engine: one line on the standard error stream and null.
  VireoDesktopPluginRegistrarRef GetRegistrarForPlugin(
      const std::string& plugin_name) override;

  BinaryMessenger* messenger() { return messenger_.get(); }

  // Does nothing without an engine.
  void ReloadSystemFonts();

  // Runs `callback` once after the engine's next frame. A later call before
  // that frame replaces the callback. Without an engine there is no frame,
  // so the callback never runs.
  void SetNextFrameCallback(std::function<void()> callback);

  // Hands the engine handle to a view controller, which ends the engine from
  // then on. The handle stays stored, so the other calls keep working.
  VireoDesktopEngineRef RelinquishEngine();

  // Ends the engine if this wrapper still owns it; the handle is null
  // afterwards in every case. Run by the destructor.
  void ShutDown();

  VireoDesktopEngineRef engine() const { return engine_; }

 private:
  // The engine's next-frame callback; `user_data` is the VireoEngine.
  static void OnNextFrame(void* user_data);

  VireoDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
  bool owns_engine_ = true;
  std::function<void()> next_frame_callback_;
};

}  // namespace vireo
