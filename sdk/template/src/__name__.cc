// The {{CLASS}} plugin: statistics of numbers, on request and as a stream.
//
// Method channel "{{NAME}}/methods" (standard method codec):
//   "sum"     [numbers...]  -> their sum: an integer when every number is
//                              one (int64 when it leaves int32; a double
//                              beyond int64), else a double; error
//                              "bad_arguments" for anything but numbers
//   "average" [numbers...]  -> their mean, a double; "bad_arguments" for an
//                              empty list or anything but numbers
//   anything else           -> not implemented
// Event channel "{{NAME}}/events": while the script side listens, every
// answered call is an event {"method": <name>, "result": <value>}.
//
// Everything runs on the window thread, where the engine delivers messages.
#include "{{NAME}}/{{NAME}}.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vireo/embedding/plugin.h"
#include "vireo/embedding/plugin_registrar_manager.h"
#include "vireo/embedding/plugin_registrar_windows.h"
#include "vireo/messaging/encodable_value.h"
#include "vireo/messaging/event_channel.h"
#include "vireo/messaging/event_sink.h"
#include "vireo/messaging/event_stream_handler_functions.h"
#include "vireo/messaging/method_channel.h"
#include "vireo/messaging/method_result.h"
#include "vireo/messaging/standard_method_codec.h"

namespace {

using vireo::EncodableList;
using vireo::EncodableMap;
using vireo::EncodableValue;

// The sum of a list of numbers; nothing when the list holds anything else.
// Integers add up exactly while they fit in 64 bits; a double among them,
// or a sum beyond 64 bits, makes the sum a double.
std::optional<EncodableValue> Sum(const EncodableList& numbers) {
  std::int64_t integer_sum = 0;
  double double_sum = 0;
  bool as_double = false;
  for (const EncodableValue& number : numbers) {
    std::int64_t integer;
    if (const auto* value = number.GetIf<std::int32_t>()) {
      integer = *value;
    } else if (const auto* value = number.GetIf<std::int64_t>()) {
      integer = *value;
    } else if (const auto* value = number.GetIf<double>()) {
      double_sum += *value;
      as_double = true;
      continue;
    } else {
      return std::nullopt;
    }
    std::int64_t next;
    if (__builtin_add_overflow(integer_sum, integer, &next)) {
      double_sum += static_cast<double>(integer);
      as_double = true;
    } else {
      integer_sum = next;
    }
  }
  if (as_double) {
    return EncodableValue(double_sum + static_cast<double>(integer_sum));
  }
  if (integer_sum >= std::numeric_limits<std::int32_t>::min() &&
      integer_sum <= std::numeric_limits<std::int32_t>::max()) {
    return EncodableValue(static_cast<std::int32_t>(integer_sum));
  }
  return EncodableValue(integer_sum);
}

double AsDouble(const EncodableValue& number) {
  if (const auto* value = number.GetIf<std::int32_t>()) return *value;
  if (const auto* value = number.GetIf<std::int64_t>()) {
    return static_cast<double>(*value);
  }
  return number.Get<double>();
}

class {{CLASS}} : public vireo::Plugin {
 public:
  explicit {{CLASS}}(vireo::BinaryMessenger* messenger)
      : methods_(messenger, "{{NAME}}/methods",
                 &vireo::StandardMethodCodec::GetInstance()),
        events_(messenger, "{{NAME}}/events",
                &vireo::StandardMethodCodec::GetInstance()) {
    // The channels live as long as the plugin; their handlers only capture
    // `this`.
    methods_.SetMethodCallHandler(
        [this](const vireo::MethodCall<>& call,
               std::unique_ptr<vireo::MethodResult<>> result) {
          HandleMethodCall(call, std::move(result));
        });
    events_.SetStreamHandler(std::make_unique<vireo::StreamHandlerFunctions<>>(
        [this](const EncodableValue*,
               std::unique_ptr<vireo::EventSink<>>&& events)
            -> std::unique_ptr<vireo::StreamHandlerError<>> {
          sink_ = std::move(events);
          return nullptr;
        },
        [this](const EncodableValue*)
            -> std::unique_ptr<vireo::StreamHandlerError<>> {
          sink_.reset();
          return nullptr;
        }));
  }

 private:
  void HandleMethodCall(const vireo::MethodCall<>& call,
                        std::unique_ptr<vireo::MethodResult<>> result) {
    const std::string& method = call.method_name();
    if (method != "sum" && method != "average") {
      result->NotImplemented();
      return;
    }
    const auto* numbers = call.arguments()->GetIf<EncodableList>();
    std::optional<EncodableValue> sum;
    if (numbers != nullptr) sum = Sum(*numbers);
    if (!sum) {
      result->Error("bad_arguments", method + " takes a list of numbers",
                    *call.arguments());
      return;
    }
    EncodableValue answer = *sum;
    if (method == "average") {
      if (numbers->empty()) {
        result->Error("bad_arguments", "the average of no numbers");
        return;
      }
      answer =
          EncodableValue(AsDouble(*sum) / static_cast<double>(numbers->size()));
    }
    if (sink_) {
      sink_->Success(EncodableValue(
          EncodableMap{{EncodableValue("method"), EncodableValue(method)},
                       {EncodableValue("result"), answer}}));
    }
    result->Success(answer);
  }

  vireo::MethodChannel<> methods_;
  vireo::EventChannel<> events_;
  // Where events go while the script side listens; empty otherwise.
  std::unique_ptr<vireo::EventSink<>> sink_;
};

}  // namespace

void {{CLASS}}RegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar) {
  vireo::PluginRegistrarWindows* plugin_registrar =
      vireo::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar);
  plugin_registrar->AddPlugin(
      std::make_unique<{{CLASS}}>(plugin_registrar->messenger()));
}
