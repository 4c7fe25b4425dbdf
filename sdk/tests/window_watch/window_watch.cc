/*
 * Plugin that hooks the app's top-level window procedure. While a listener is attached, it
 * forwards DPI changes as events on an event channel, and it answers a ping message. The
 * constructor installs the stream handler and the window-procedure delegate. The destructor
 * removes the delegate, so the callback that captures this cannot run after the plugin is
 * destroyed. The listen callback sets the event sink and cancel clears it.
 */
#include "window_watch.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "vireo/embedding/plugin.h"
#include "vireo/embedding/plugin_registrar_manager.h"
#include "vireo/embedding/plugin_registrar_windows.h"
#include "vireo/messaging/encodable_value.h"
#include "vireo/messaging/event_channel.h"
#include "vireo/messaging/event_sink.h"
#include "vireo/messaging/event_stream_handler_functions.h"
#include "vireo/messaging/standard_method_codec.h"

namespace {

using vireo::EncodableMap;
using vireo::EncodableValue;

class WindowWatch : public vireo::Plugin {
 public:
  explicit WindowWatch(vireo::PluginRegistrarWindows* registrar)
      : registrar_(registrar),
        events_(registrar->messenger(), "window_watch/events",
                &vireo::StandardMethodCodec::GetInstance()) {
    events_.SetStreamHandler(std::make_unique<vireo::StreamHandlerFunctions<>>(
        [this](const EncodableValue*,
               std::unique_ptr<vireo::EventSink<>>&& events)
            -> std::unique_ptr<vireo::StreamHandlerError<>> {
          // Holding the sink is what marks the channel as listened to. OnWindowMessage sends only
          // while it is set.
          sink_ = std::move(events);
          return nullptr;
        },
        [this](const EncodableValue*)
            -> std::unique_ptr<vireo::StreamHandlerError<>> {
          sink_.reset();
          return nullptr;
        }));
    // The returned id is kept only to unregister this delegate in the destructor.
    delegate_ = registrar_->RegisterTopLevelWindowProcDelegate(
        [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) {
          return OnWindowMessage(message, wparam, lparam);
        });
  }

  ~WindowWatch() override {
    registrar_->UnregisterTopLevelWindowProcDelegate(delegate_);
  }

 private:
  std::optional<LRESULT> OnWindowMessage(UINT message, WPARAM wparam,
                                         LPARAM lparam) {
    if (message == WM_DPICHANGED) {
      if (sink_) {
        // LOWORD of wparam is the new DPI's X value. For example, MAKEWPARAM(144, 144) gives 144.
        const std::int32_t dpi = LOWORD(wparam);
        sink_->Success(EncodableValue(
            EncodableMap{{EncodableValue("dpi"), EncodableValue(dpi)}}));
      }
      // Returning nullopt passes the message on to the app's own window procedure, so the app
      // still handles the DPI change.
      return std::nullopt;
    }
    // Returning a value marks the message handled. For example, lparam 41 gives 42.
    if (message == kWindowWatchPing) return lparam + 1;
    return std::nullopt;
  }

  vireo::PluginRegistrarWindows* const registrar_;
  vireo::EventChannel<> events_;
  std::unique_ptr<vireo::EventSink<>> sink_;
  int delegate_ = 0;
};

}  // namespace

void WindowWatchRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar) {
  vireo::PluginRegistrarWindows* plugin_registrar =
      vireo::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar);
  plugin_registrar->AddPlugin(std::make_unique<WindowWatch>(plugin_registrar));
}
