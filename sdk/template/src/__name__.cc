// The {{CLASS}} plugin: summaries of lists of numbers for the script side,
// published on an event stream when the script side agrees.
//
// Its interface is declared in schemas/{{NAME}}_interface.hostapi, and the
// classes it uses here are generated from it ({{NAME}}_interface.h):
//   {{CLASS}}Api        "summarize", which the script side calls; this
//                       plugin implements it
//   {{CLASS}}Callbacks  "shouldPublish", which this plugin calls on the
//                       script side
//   Summary             the data class both carry
// Beside it, the event channel "{{NAME}}/events": while the script side
// listens, each summary it agreed to publish comes as an event, a Summary
// (the standard method codec over the interface's serializer).
//
// Everything runs on the window thread, where the engine delivers messages
// and answers.
#include "{{NAME}}/{{NAME}}.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "{{NAME}}_interface.h"
#include "vireo/embedding/plugin.h"
#include "vireo/embedding/plugin_registrar_manager.h"
#include "vireo/embedding/plugin_registrar_windows.h"
#include "vireo/messaging/encodable_value.h"
#include "vireo/messaging/event_channel.h"
#include "vireo/messaging/event_sink.h"
#include "vireo/messaging/event_stream_handler_functions.h"
#include "vireo/messaging/standard_method_codec.h"

namespace {{NAME}} {
namespace {

class {{CLASS}} : public vireo::Plugin, public {{CLASS}}Api {
 public:
  explicit {{CLASS}}(vireo::BinaryMessenger* messenger)
      : callbacks_(messenger),
        events_(messenger, "{{NAME}}/events",
                &vireo::StandardMethodCodec::GetInstance(
                    &HostApiCodecSerializer::GetInstance())) {
    // The channel lives as long as the plugin; its handlers only capture
    // `this`.
    events_.SetStreamHandler(std::make_unique<vireo::StreamHandlerFunctions<>>(
        [this](const vireo::EncodableValue*,
               std::unique_ptr<vireo::EventSink<>>&& events)
            -> std::unique_ptr<vireo::StreamHandlerError<>> {
          sink_ = std::move(events);
          return nullptr;
        },
        [this](const vireo::EncodableValue*)
            -> std::unique_ptr<vireo::StreamHandlerError<>> {
          sink_.reset();
          return nullptr;
        }));
  }

  // {{CLASS}}Api. The generated handler has checked the arguments already:
  // `numbers` holds only doubles, and `label` is null when not given.
  void Summarize(const vireo::EncodableList& numbers, const std::string* label,
                 std::function<void(ErrorOr<Summary> reply)> result) override {
    if (numbers.empty()) {
      result(VireoError("no-numbers", "An empty list has no mean."));
      return;
    }
    double sum = 0;
    for (const vireo::EncodableValue& number : numbers) {
      sum += number.Get<double>();
    }
    const auto count = static_cast<std::int64_t>(numbers.size());
    Summary summary(count, sum, sum / static_cast<double>(count));
    if (label != nullptr) summary.set_label(*label);
    result(summary);

    // The script side's answer decides. Capturing `this` is safe: a call
    // still unanswered when the plugins are destroyed is answered before
    // (as no answer, "channel-error").
    callbacks_.ShouldPublish(summary, [this, summary](ErrorOr<bool> reply) {
      if (!reply.has_error() && reply.value() && sink_) {
        sink_->Success(vireo::CustomEncodableValue(summary));
      }
    });
  }

 private:
  {{CLASS}}Callbacks callbacks_;
  vireo::EventChannel<> events_;
  // Where events go while the script side listens; empty otherwise.
  std::unique_ptr<vireo::EventSink<>> sink_;
};

}  // namespace
}  // namespace {{NAME}}

void {{CLASS}}RegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar) {
  vireo::PluginRegistrarWindows* plugin_registrar =
      vireo::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar);
  auto plugin =
      std::make_unique<{{NAME}}::{{CLASS}}>(plugin_registrar->messenger());
  // The plugin answers the script side's {{CLASS}}Api calls from now on,
  // until the registrar destroys it.
  {{NAME}}::{{CLASS}}Api::SetUp(plugin_registrar->messenger(), plugin.get());
  plugin_registrar->AddPlugin(std::move(plugin));
}
