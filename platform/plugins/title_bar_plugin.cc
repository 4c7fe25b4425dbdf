/*
 * Serves a window title over a method channel and streams it over an event channel, with both
 * sharing one TitleBar held by a shared pointer. setTitle first asks the script side through
 * titleChanged and stores and publishes the title only once that call answers without an error, so
 * the caller's result waits on that round trip. Listening stores the event sink in the shared
 * state, where Publish sends the current title and counts down an optional limit. Callbacks that
 * can run after the plugin is destroyed capture the state weakly, and the destructor clears both
 * channel handlers.
 */
#include "platform/plugins/title_bar_plugin.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "embedding/plugin.h"
#include "embedding/plugin_registrar_manager.h"
#include "embedding/plugin_registrar_windows.h"
#include "messaging/binary_messenger.h"
#include "messaging/encodable_value.h"
#include "messaging/event_channel.h"
#include "messaging/event_stream_handler_functions.h"
#include "messaging/method_channel.h"
#include "messaging/method_result_functions.h"
#include "messaging/standard_method_codec.h"

namespace {

using vireo::EncodableMap;
using vireo::EncodableValue;
using vireo::EventSink;
using vireo::MethodCall;
using vireo::MethodResult;
using vireo::StreamHandlerError;

constexpr char kMethodChannel[] = "plugin_standin/title_bar";
constexpr char kTitleChannel[] = "plugin_standin/title_bar/titles";

// The value under `key` of a map, when `value` is one and has it.
const EncodableValue* Field(const EncodableValue& value, const char* key) {
  // The returned pointer points into `value`'s map, so it is valid only while `value` is.
  const auto* map = value.GetIf<EncodableMap>();
  if (map == nullptr) return nullptr;
  const auto found = map->find(EncodableValue(key));
  return found == map->end() ? nullptr : &found->second;
}

// The plugin's state. Answers from the script side may come after the
// plugin is gone (the engine answers what is pending when it shuts down),
// so they hold it weakly.
struct TitleBar {
  std::string title;
  std::unique_ptr<EventSink<>> titles;  // the stream, while one runs
  std::optional<int> titles_left;       // before the stream ends

  // Sends the title to the stream, if one runs.
  void Publish() {
    if (titles == nullptr) return;
    if (title.empty()) {
      titles->Error("empty_title", "the title is empty");
      return;
    }
    titles->Success(EncodableValue(title));
    // Only successful sends count down: with titles_left at 1, this send takes it to 0, ends the
    // stream and drops the sink, so later Publish calls do nothing.
    if (titles_left && --*titles_left == 0) {
      titles->EndOfStream();
      titles.reset();
    }
  }
};

class TitleBarPlugin : public vireo::Plugin {
 public:
  explicit TitleBarPlugin(vireo::BinaryMessenger* messenger)
      : methods_(messenger, kMethodChannel,
                 &vireo::StandardMethodCodec::GetInstance()),
        titles_(messenger, kTitleChannel,
                &vireo::StandardMethodCodec::GetInstance()) {
    methods_.SetMethodCallHandler(
        [this](const MethodCall<>& call,
               std::unique_ptr<MethodResult<>> result) {
          OnMethodCall(call, std::move(result));
        });
    // The stream handlers capture the state weakly rather than `this`, so they do nothing once the
    // plugin is gone.
    std::weak_ptr<TitleBar> state = state_;
    titles_.SetStreamHandler(std::make_unique<vireo::StreamHandlerFunctions<>>(
        [state](const EncodableValue* arguments,
                std::unique_ptr<EventSink<>>&& events)
            -> std::unique_ptr<StreamHandlerError<>> {
          return Listen(state.lock(), *arguments, std::move(events));
        },
        [state](
            const EncodableValue*) -> std::unique_ptr<StreamHandlerError<>> {
          if (const auto bar = state.lock()) bar->titles.reset();
          return nullptr;
        }));
  }

  // Clearing the handlers stops the channels from calling the method handler, which captures
  // `this`, after destruction.
  ~TitleBarPlugin() override {
    methods_.SetMethodCallHandler(nullptr);
    titles_.SetStreamHandler(nullptr);
  }

 private:
  static std::unique_ptr<StreamHandlerError<>> Listen(
      const std::shared_ptr<TitleBar>& bar, const EncodableValue& arguments,
      std::unique_ptr<EventSink<>> events) {
    const EncodableValue* limit = Field(arguments, "limit");
    const auto* count =
        limit == nullptr ? nullptr : limit->GetIf<std::int32_t>();
    // Null means no limit. A map whose "limit" is an int32 of at least 1 is accepted, while
    // {"limit": 0} or {"limit": "3"} is refused. This check runs before the state check, so bad
    // arguments are refused even after the state is gone.
    if (!arguments.IsNull() && (count == nullptr || *count < 1)) {
      return std::make_unique<StreamHandlerError<>>(
          "bad_args", "listen takes null or {\"limit\": <count from 1>}",
          std::make_unique<EncodableValue>(arguments));
    }
    if (bar == nullptr) return nullptr;
    // A new listen replaces any earlier sink and its limit, then sends the current title at once.
    bar->titles = std::move(events);
    bar->titles_left.reset();
    if (count != nullptr) bar->titles_left = *count;
    bar->Publish();
    return nullptr;
  }

  void OnMethodCall(const MethodCall<>& call,
                    std::unique_ptr<MethodResult<>> result) {
    const std::string& method = call.method_name();
    if (method == "getTitle") {
      result->Success(EncodableValue(state_->title));
    } else if (method == "setTitle") {
      SetTitle(*call.arguments(), std::move(result));
    } else if (method == "minimize") {
      result->NotImplemented();
    }
    // Any other method: the result goes unanswered, which answers "not
    // implemented" as it is dropped.
  }

  void SetTitle(const EncodableValue& arguments,
                std::unique_ptr<MethodResult<>> result) {
    const EncodableValue* title = Field(arguments, "title");
    if (title == nullptr || title->GetIf<std::string>() == nullptr) {
      result->Error("bad_args", "setTitle takes {\"title\": <text>}",
                    arguments);
      return;
    }
    // The script side's answer decides; the call's result waits for it.
    std::shared_ptr<MethodResult<>> pending = std::move(result);
    const std::string text = title->Get<std::string>();
    std::weak_ptr<TitleBar> state = state_;
    const auto accept = [state, pending, text] {
      // If the plugin is gone, the title is not stored, but the pending call still answers
      // success.
      if (const auto bar = state.lock()) {
        bar->title = text;
        bar->Publish();
      }
      pending->Success(EncodableValue(text));
    };
    // accept is also passed as the last handler, so any answer from the script side other than an
    // error sets the title.
    methods_.InvokeMethod(
        "titleChanged",
        std::make_unique<EncodableValue>(EncodableMap{{"title", text}}),
        std::make_unique<vireo::MethodResultFunctions<>>(
            [accept](const EncodableValue*) { accept(); },
            [pending](const std::string& code, const std::string&,
                      const EncodableValue* details) {
              // The script side's error code becomes the message, and absent details become a null
              // value.
              pending->Error("title_refused", code,
                             details == nullptr ? EncodableValue() : *details);
            },
            accept));
  }

  const std::shared_ptr<TitleBar> state_ = std::make_shared<TitleBar>();
  const vireo::MethodChannel<> methods_;
  vireo::EventChannel<> titles_;
};

bool TranscriptEnabled() {
  const char* value = std::getenv("VIREO_TRANSCRIPT");
  // An unset or empty variable, or "0", turns the transcript off; any other value, such as "1",
  // turns it on.
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

void TitleBarPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar) {
  // Without a registrar, nothing is registered and the message names the plugin.
  if (registrar == nullptr) {
    std::fprintf(stderr, "%s: no registrar to register with.\n",
                 kTitleBarPluginName);
    return;
  }
  vireo::PluginRegistrarWindows* wrapper =
      vireo::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar);
  // The wrapper takes ownership of the plugin, whose channels use the wrapper's messenger.
  wrapper->AddPlugin(std::make_unique<TitleBarPlugin>(wrapper->messenger()));
  if (TranscriptEnabled()) {
    std::printf("[plugin] %s registered\n", kTitleBarPluginName);
    // Flushed so the line appears at once even when stdout is buffered, as when piped.
    std::fflush(stdout);
  }
}
