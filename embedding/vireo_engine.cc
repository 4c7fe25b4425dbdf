#include "embedding/vireo_engine.h"

#include <iostream>
#include <utility>
#include <vector>

namespace vireo {

VireoEngine::VireoEngine(const ScriptProject& project) {
  // The record points into the project's own strings; the argument pointer
  // array only has to live for the call, the engine copies what it keeps.
  std::vector<const char*> arguments;
  arguments.reserve(project.entrypoint_arguments().size());
  for (const std::string& argument : project.entrypoint_arguments()) {
    arguments.push_back(argument.c_str());
  }
  VireoDesktopEngineProperties properties{};
  properties.assets_path = project.assets_path().c_str();
  properties.icu_data_path = project.icu_data_path().c_str();
  properties.aot_library_path = project.aot_library_path().c_str();
  properties.entrypoint = project.entrypoint().c_str();
  properties.entrypoint_argc = static_cast<int32_t>(arguments.size());
  properties.reserved_zero = 0;
  properties.entrypoint_argv = arguments.empty() ? nullptr : arguments.data();
  properties.setting_0 = project.setting_0();
  properties.setting_1 = project.setting_1();
  engine_ = VireoDesktopEngineCreate(&properties);

  messenger_ = std::make_unique<BinaryMessengerImpl>(
      engine_ == nullptr ? nullptr : VireoDesktopEngineGetMessenger(engine_));
}

VireoEngine::~VireoEngine() {
  ShutDown();
  next_frame_callback_ = nullptr;
  messenger_.reset();
}

VireoDesktopPluginRegistrarRef VireoEngine::GetRegistrarForPlugin(
    const std::string& plugin_name) {
  if (engine_ == nullptr) {
    std::cerr << "Cannot get plugin registrar on an engine that isn't "
                 "running; call Run first.\n";
    return nullptr;
  }
  return VireoDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

void VireoEngine::ReloadSystemFonts() {
  if (engine_ == nullptr) return;
  VireoDesktopEngineReloadSystemFonts(engine_);
}

void VireoEngine::SetNextFrameCallback(std::function<void()> callback) {
  next_frame_callback_ = std::move(callback);
  if (engine_ == nullptr) return;
  VireoDesktopEngineSetNextFrameCallback(engine_, &VireoEngine::OnNextFrame,
                                         this);
}

VireoDesktopEngineRef VireoEngine::RelinquishEngine() {
  owns_engine_ = false;
  return engine_;
}

void VireoEngine::ShutDown() {
  if (engine_ != nullptr && owns_engine_) {
    VireoDesktopEngineDestroy(engine_);
  }
  engine_ = nullptr;
}

void VireoEngine::OnNextFrame(void* user_data) {
  auto* self = static_cast<VireoEngine*>(user_data);
  // Taken out before it runs, so it runs at most once, and a callback that
  // asks for a further frame keeps its new callback.
  std::function<void()> callback = std::exchange(self->next_frame_callback_,
                                                 nullptr);
  if (callback) callback();
}

}  // namespace vireo
