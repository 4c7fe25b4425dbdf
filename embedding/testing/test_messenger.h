// TestMessenger: the script side's end of a plugin's channels, for unit
// tests of the plugin's logic (in GoogleTest or any other framework),
// without an app, a window of the app's or a scenario.
//
// It makes an engine of its own (no view, no scenario), registers plugins
// with it through their registration functions as an app's plugin
// registrant does, and then plays the script side: it sends method calls,
// listens to event channels and cancels them, and hands back each answer
// and every event, decoded with the method codec it was given (the
// standard one by default, or another for the channels named with
// SetChannelCodec). It also takes and answers the method calls a
// plugin makes to the script side, and offers top-level window messages to
// the window-procedure delegates the plugins registered.
//
//   vireo::TestMessenger messenger;
//   messenger.RegisterPlugin("HelloPlugin", HelloPluginRegisterWithRegistrar);
//   EXPECT_EQ(messenger.InvokeMethod("hello_plugin/methods", "sum",
//                                    vireo::EncodableList{1, 2}),
//             vireo::MethodResponse::Success(3));
//   messenger.Listen("hello_plugin/events");
//   EXPECT_EQ(messenger.TakeEvents("hello_plugin/events").size(), ...);
//
// Destroying the messenger shuts its engine down: the plugins are destroyed
// there (their registrars' destruction), and whatever is still unanswered
// in either direction is dropped.
//
// Threads: the thread that makes the messenger is its window thread, the
// one the engine delivers messages on; call every function there. Plugins
// may answer and send from any thread; the waits below run the window
// thread's message loop meanwhile, so a plugin that posts its work to the
// window thread is served as in an app.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedding/testing/decoded_messages.h"
#include "embedding/vireo_desktop_api.h"
#include "messaging/encodable_value.h"
#include "messaging/method_codec.h"

namespace vireo {

class TestMessenger {
 public:
  // How long a call waits for its answer, or a wait for events, unless told
  // otherwise: long enough for a plugin that answers on another thread
  // under a sanitizer or an emulator, well within a test's time limit.
  static constexpr std::chrono::milliseconds kDefaultWait{10000};

  // A plugin's C registration function (<Class>RegisterWithRegistrar), or
  // anything called like one.
  using RegisterFunction = std::function<void(VireoDesktopPluginRegistrarRef)>;

  // Makes the engine. `codec` (not owned; it must outlive the messenger)
  // encodes calls and decodes answers and events; null is the standard
  // method codec. On failure engine() is null, one line says so on the
  // standard error stream, and every call below answers kUnhandled or
  // nothing.
  explicit TestMessenger(const MethodCodec<EncodableValue>* codec = nullptr);
  ~TestMessenger();
  TestMessenger(const TestMessenger&) = delete;
  TestMessenger& operator=(const TestMessenger&) = delete;

  // Channels whose names start with `prefix` speak `codec` (not owned; it
  // must outlive the messenger) instead of the one given to the constructor,
  // for everything sent and received on them from now on; the longest
  // matching prefix wins. A typed interface's channels take a
  // HostApiMethodCodec (embedding/testing/host_api_method_codec.h):
  //   messenger.SetChannelCodec("dev.vireo.hostapi.<package>.", &host_api);
  void SetChannelCodec(std::string_view prefix,
                       const MethodCodec<EncodableValue>* codec);

  // Calls `register_function` with the engine's registrar for `plugin_name`
  // (the same registrar for the same name, as in an app) and returns that
  // registrar.
  VireoDesktopPluginRegistrarRef RegisterPlugin(
      std::string_view plugin_name, const RegisterFunction& register_function);

  // Sends the method call `method` with `arguments` on `channel` and waits
  // at most `wait` for the answer: the decoded answer, kUnhandled when no
  // handler took the message, kNoAnswer when none came in time (a later
  // answer is then dropped).
  MethodResponse InvokeMethod(
      std::string_view channel, std::string_view method,
      const EncodableValue& arguments = EncodableValue(),
      std::chrono::milliseconds wait = kDefaultWait);

  // Starts and stops the stream of the event channel `channel`, as the
  // script side does (the calls "listen" and "cancel"); the answer as
  // InvokeMethod gives it.
  MethodResponse Listen(std::string_view channel,
                        const EncodableValue& arguments = EncodableValue(),
                        std::chrono::milliseconds wait = kDefaultWait);
  MethodResponse Cancel(std::string_view channel,
                        const EncodableValue& arguments = EncodableValue(),
                        std::chrono::milliseconds wait = kDefaultWait);

  // The messages that came on `channel` without awaiting a reply (an event
  // channel's events, error events and end of stream) since the last call,
  // oldest first; they are forgotten here.
  std::vector<StreamEvent> TakeEvents(std::string_view channel);
  // Runs the message loop until `count` such messages are waiting on
  // `channel` or `wait` has passed; returns whether they are there.
  bool WaitForEvents(std::string_view channel, std::size_t count,
                     std::chrono::milliseconds wait = kDefaultWait);

  // The method calls the plugins made on `channel` that await an answer,
  // since the last call, oldest first; they are forgotten here but stay
  // open until answered.
  std::vector<PluginCall> TakeMethodCalls(std::string_view channel);
  bool WaitForMethodCalls(std::string_view channel, std::size_t count,
                          std::chrono::milliseconds wait = kDefaultWait);
  // Answers the call `id` with `answer` (a success, an error or not
  // implemented): the plugin's result handler runs on this thread. Returns
  // false, sending nothing, for an unknown or answered call or another kind
  // of answer.
  bool AnswerMethodCall(std::uint64_t id, const MethodResponse& answer);

  // Offers a top-level window message to the plugins' window-procedure
  // delegates, in order, as an app's window procedure does before handling
  // it itself. The delegates see a hidden top-level window of the
  // messenger's (window()). Returns the first delegate's result, or nothing
  // when none handled the message.
  std::optional<LRESULT> SendWindowMessage(UINT message, WPARAM wparam = 0,
                                           LPARAM lparam = 0);
  // That window, made on first use; its procedure too offers its messages
  // to the delegates. Null when it cannot be made (one line says why).
  HWND window();

  VireoDesktopEngineRef engine() const { return engine_; }
  VireoDesktopMessengerRef messenger() const { return messenger_; }

 private:
  struct Unread {
    std::vector<StreamEvent> events;
    std::vector<PluginCall> calls;
  };

  // The codec of `channel` (SetChannelCodec).
  const MethodCodec<EncodableValue>& CodecOf(std::string_view channel) const;
  MethodResponse Deliver(std::string_view channel,
                         const std::vector<std::uint8_t>& message,
                         std::chrono::milliseconds wait);
  // Sorts what the plugins sent since the last look into unread_.
  void CollectSent();
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam);

  const MethodCodec<EncodableValue>* const codec_;  // not owned
  VireoDesktopEngineRef engine_ = nullptr;          // owned
  VireoDesktopMessengerRef messenger_ = nullptr;    // the engine's
  HWND window_ = nullptr;                           // owned
  std::map<std::string, Unread, std::less<>> unread_;
  std::map<std::string, const MethodCodec<EncodableValue>*, std::less<>>
      channel_codecs_;  // by prefix; not owned
  // The codec of each plugin call not answered yet, for its answer.
  std::map<std::uint64_t, const MethodCodec<EncodableValue>*> call_codecs_;
};

}  // namespace vireo
