// A plugin that faults on request: method channel "crash/methods" answers
// "echo" with its arguments and dereferences a null pointer on "crash".
#include <memory>
#include <utility>

#include "vireo/embedding/plugin.h"
#include "vireo/embedding/plugin_export.h"
#include "vireo/embedding/plugin_registrar_manager.h"
#include "vireo/embedding/plugin_registrar_windows.h"
#include "vireo/embedding/vireo_desktop_api.h"
#include "vireo/messaging/method_channel.h"
#include "vireo/messaging/method_result.h"
#include "vireo/messaging/standard_method_codec.h"

extern "C" VIREO_PLUGIN_EXPORT void CrashingPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);

namespace {

// Read through a volatile pointer, so that the compiler keeps the fault.
int Fault() {
  volatile int* nowhere = nullptr;
  return *nowhere;
}

class CrashingPlugin : public vireo::Plugin {
 public:
  explicit CrashingPlugin(vireo::BinaryMessenger* messenger)
      : methods_(messenger, "crash/methods",
                 &vireo::StandardMethodCodec::GetInstance()) {
    methods_.SetMethodCallHandler(
        [](const vireo::MethodCall<>& call,
           std::unique_ptr<vireo::MethodResult<>> result) {
          if (call.method_name() == "echo") {
            result->Success(*call.arguments());
          } else if (call.method_name() == "crash") {
            result->Success(vireo::EncodableValue(Fault()));
          } else {
            result->NotImplemented();
          }
        });
  }

 private:
  vireo::MethodChannel<> methods_;
};

}  // namespace

void CrashingPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar) {
  vireo::PluginRegistrarWindows* plugin_registrar =
      vireo::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar);
  plugin_registrar->AddPlugin(
      std::make_unique<CrashingPlugin>(plugin_registrar->messenger()));
}
