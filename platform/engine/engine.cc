// The stand-in's engine, view controller, view, registrars and the remaining
// functions of the engine interface. Views are not drawn: a frame happens
// when a test calls SignalFrame.

#include <atomic>
#include <utility>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/engine_internal.h"

namespace {

std::atomic<bool> fail_next_engine_create{false};
std::atomic<bool> fail_next_view_controller_create{false};

// Default DPI of a monitor: 100 %.
constexpr UINT kDefaultDpi = 96;

std::wstring CopyWide(const wchar_t* text) {
  return text == nullptr ? std::wstring() : std::wstring(text);
}

void DestroyEngine(VireoDesktopEngine* engine) {
  // Registrars go first, each telling its owner through its handler.
  for (auto& [name, registrar] : engine->registrars) {
    if (registrar->destruction_handler != nullptr) {
      registrar->destruction_handler(registrar.get());
    }
  }
  engine->registrars.clear();
  engine_standin::ShutDownMessenger(engine->messenger);
  engine->messenger = nullptr;
  delete engine;
}

}  // namespace

namespace engine_standin {

const RecordedProject& GetRecordedProject(VireoDesktopEngineRef engine) {
  return engine->project;
}

VireoDesktopEngineRef CreateEngine() {
  VireoDesktopEngineProperties properties{};
  properties.assets_path = L"";
  properties.icu_data_path = L"";
  properties.aot_library_path = L"";
  properties.entrypoint = "";
  return VireoDesktopEngineCreate(&properties);
}

bool SignalFrame(VireoDesktopEngineRef engine) {
  VireoDesktopVoidCallback callback;
  void* user_data;
  {
    std::lock_guard<std::mutex> guard(engine->frame_mutex);
    callback = std::exchange(engine->next_frame_callback, nullptr);
    user_data = std::exchange(engine->next_frame_user_data, nullptr);
  }
  if (callback == nullptr) return false;
  callback(user_data);
  return true;
}

void FailNextEngineCreate() { fail_next_engine_create = true; }
void FailNextViewControllerCreate() { fail_next_view_controller_create = true; }

}  // namespace engine_standin

extern "C" {

VireoDesktopEngineRef VireoDesktopEngineCreate(
    const VireoDesktopEngineProperties* properties) {
  if (fail_next_engine_create.exchange(false) || properties == nullptr) {
    return nullptr;
  }
  auto* engine = new VireoDesktopEngine();
  engine_standin::RecordedProject& project = engine->project;
  project.assets_path = CopyWide(properties->assets_path);
  project.icu_data_path = CopyWide(properties->icu_data_path);
  project.aot_library_path = CopyWide(properties->aot_library_path);
  if (properties->entrypoint != nullptr) {
    project.entrypoint = properties->entrypoint;
  }
  project.argument_array_was_null = properties->entrypoint_argv == nullptr;
  if (properties->entrypoint_argv != nullptr) {
    for (int32_t i = 0; i < properties->entrypoint_argc; ++i) {
      const char* argument = properties->entrypoint_argv[i];
      project.arguments.emplace_back(argument == nullptr ? "" : argument);
    }
  }
  project.setting_0 = properties->setting_0;
  project.setting_1 = properties->setting_1;
  engine->messenger = new VireoDesktopMessenger();
  return engine;
}

bool VireoDesktopEngineDestroy(VireoDesktopEngineRef engine) {
  if (engine == nullptr) return false;
  DestroyEngine(engine);
  return true;
}

VireoDesktopMessengerRef VireoDesktopEngineGetMessenger(
    VireoDesktopEngineRef engine) {
  return engine == nullptr ? nullptr : engine->messenger;
}

VireoDesktopPluginRegistrarRef VireoDesktopEngineGetPluginRegistrar(
    VireoDesktopEngineRef engine, const char* plugin_name) {
  if (engine == nullptr || plugin_name == nullptr) return nullptr;
  for (auto& [name, registrar] : engine->registrars) {
    if (name == plugin_name) return registrar.get();
  }
  auto registrar = std::make_unique<VireoDesktopPluginRegistrar>();
  registrar->engine = engine;
  engine->registrars.emplace_back(plugin_name, std::move(registrar));
  return engine->registrars.back().second.get();
}

void VireoDesktopEngineReloadSystemFonts(VireoDesktopEngineRef) {}

void VireoDesktopEngineSetNextFrameCallback(VireoDesktopEngineRef engine,
                                            VireoDesktopVoidCallback callback,
                                            void* user_data) {
  if (engine == nullptr) return;
  std::lock_guard<std::mutex> guard(engine->frame_mutex);
  engine->next_frame_callback = callback;
  engine->next_frame_user_data = user_data;
}

VireoDesktopViewControllerRef VireoDesktopViewControllerCreate(
    int width, int height, VireoDesktopEngineRef engine) {
  if (engine == nullptr) return nullptr;
  if (fail_next_view_controller_create.exchange(false)) {
    // The engine was handed over either way; without a controller to own
    // it, it ends here.
    DestroyEngine(engine);
    return nullptr;
  }
  auto* controller = new VireoDesktopViewController();
  controller->engine = engine;
  controller->view.controller = controller;
  controller->width = width;
  controller->height = height;
  engine->controller = controller;
  return controller;
}

void VireoDesktopViewControllerDestroy(
    VireoDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  DestroyEngine(controller->engine);
  delete controller;
}

VireoDesktopViewRef VireoDesktopViewControllerGetView(
    VireoDesktopViewControllerRef controller) {
  return controller == nullptr ? nullptr : &controller->view;
}

void VireoDesktopViewControllerForceRedraw(VireoDesktopViewControllerRef) {}

bool VireoDesktopViewControllerHandleTopLevelWindowProc(
    VireoDesktopViewControllerRef, HWND, UINT, WPARAM, LPARAM, LRESULT*) {
  return false;
}

HWND VireoDesktopViewGetHWND(VireoDesktopViewRef view) {
  // The stand-in has no real child window; the view's address identifies it.
  return reinterpret_cast<HWND>(view);
}

VireoDesktopMessengerRef VireoDesktopPluginRegistrarGetMessenger(
    VireoDesktopPluginRegistrarRef registrar) {
  return registrar == nullptr ? nullptr : registrar->engine->messenger;
}

VireoDesktopTextureRegistrarRef VireoDesktopRegistrarGetTextureRegistrar(
    VireoDesktopPluginRegistrarRef registrar) {
  return registrar == nullptr ? nullptr
                              : &registrar->engine->texture_registrar;
}

VireoDesktopViewRef VireoDesktopPluginRegistrarGetView(
    VireoDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr || registrar->engine->controller == nullptr) {
    return nullptr;
  }
  return &registrar->engine->controller->view;
}

void VireoDesktopPluginRegistrarSetDestructionHandler(
    VireoDesktopPluginRegistrarRef registrar,
    VireoDesktopPluginRegistrarDestroyedCallback callback) {
  if (registrar != nullptr) registrar->destruction_handler = callback;
}

int64_t VireoDesktopTextureRegistrarRegisterExternalTexture(
    VireoDesktopTextureRegistrarRef texture_registrar,
    const VireoDesktopTextureInfo* info) {
  if (texture_registrar == nullptr || info == nullptr ||
      (info->kind != kVireoDesktopPixelBufferTexture &&
       info->kind != kVireoDesktopGpuSurfaceTexture)) {
    return -1;
  }
  std::lock_guard<std::mutex> guard(texture_registrar->mutex);
  const int64_t id = texture_registrar->next_id++;
  texture_registrar->textures.emplace(id, info->kind);
  return id;
}

void VireoDesktopTextureRegistrarUnregisterExternalTexture(
    VireoDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    VireoDesktopVoidCallback callback, void* user_data) {
  if (texture_registrar != nullptr) {
    std::lock_guard<std::mutex> guard(texture_registrar->mutex);
    texture_registrar->textures.erase(texture_id);
  }
  if (callback != nullptr) callback(user_data);
}

bool VireoDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
    VireoDesktopTextureRegistrarRef texture_registrar, int64_t texture_id) {
  if (texture_registrar == nullptr) return false;
  std::lock_guard<std::mutex> guard(texture_registrar->mutex);
  return texture_registrar->textures.count(texture_id) != 0;
}

UINT VireoDesktopGetDpiForMonitor(HMONITOR) { return kDefaultDpi; }

void VireoDesktopResyncOutputStreams(void) {}

}  // extern "C"
