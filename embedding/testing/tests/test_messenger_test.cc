// The test messenger against a plugin of every kind of traffic: method
// calls answered at once, later from another thread or not at all, an
// event stream with errors and its end, calls to the script side, and a
// window-procedure delegate.

#include "embedding/testing/test_messenger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "embedding/plugin.h"
#include "embedding/plugin_registrar_manager.h"
#include "embedding/plugin_registrar_windows.h"
#include "messaging/event_channel.h"
#include "messaging/event_stream_handler_functions.h"
#include "messaging/method_channel.h"
#include "messaging/method_result_functions.h"
#include "messaging/standard_method_codec.h"
#include "platform/engine/engine_control.h"

namespace vireo {
namespace {

constexpr char kMethods[] = "probe/methods";
constexpr char kEvents[] = "probe/events";
constexpr char kScript[] = "probe/script";
constexpr UINT kDoubleMessage = WM_APP + 21;

const MethodCodec<EncodableValue>* Codec() {
  return &StandardMethodCodec::GetInstance();
}

// Methods on "probe/methods":
//   echo <v>      success <v>
//   fail <v>      error "failed" "as asked" <v>
//   later <v>     success <v>, from another thread, before or after the
//                 delivery returns: the messenger waits for it either way
//   never         kept unanswered until the plugin goes
//   emit [...]    for each item: null ends the stream, a string "!x" is an
//                 error event "x", anything else an event; then success
//   ask <v>       calls "question" <v> on "probe/script"; the answer it gets
//                 is kept in `answers`
//   anything else not implemented
// and a delegate that doubles the wparam of kDoubleMessage sent to the
// messenger's window.
class ProbePlugin : public Plugin {
 public:
  ProbePlugin(PluginRegistrarWindows* registrar,
              std::vector<std::string>* answers)
      : registrar_(registrar),
        methods_(registrar->messenger(), kMethods, Codec()),
        events_(registrar->messenger(), kEvents, Codec()),
        script_(registrar->messenger(), kScript, Codec()),
        answers_(answers) {
    methods_.SetMethodCallHandler(
        [this](const MethodCall<>& call,
               std::unique_ptr<MethodResult<>> result) {
          Handle(call, std::move(result));
        });
    events_.SetStreamHandler(std::make_unique<StreamHandlerFunctions<>>(
        [this](const EncodableValue*, std::unique_ptr<EventSink<>>&& sink)
            -> std::unique_ptr<StreamHandlerError<>> {
          sink_ = std::move(sink);
          return nullptr;
        },
        [this](const EncodableValue*) -> std::unique_ptr<StreamHandlerError<>> {
          sink_.reset();
          return nullptr;
        }));
    delegate_ = registrar_->RegisterTopLevelWindowProcDelegate(
        [](HWND window, UINT message, WPARAM wparam,
           LPARAM) -> std::optional<LRESULT> {
          if (message != kDoubleMessage || window == nullptr) {
            return std::nullopt;
          }
          return static_cast<LRESULT>(wparam * 2);
        });
  }
  ~ProbePlugin() override {
    registrar_->UnregisterTopLevelWindowProcDelegate(delegate_);
    if (later_.joinable()) later_.join();
  }

 private:
  void Handle(const MethodCall<>& call,
              std::unique_ptr<MethodResult<>> result) {
    const std::string& method = call.method_name();
    const EncodableValue& arguments = *call.arguments();
    if (method == "echo") {
      result->Success(arguments);
    } else if (method == "fail") {
      result->Error("failed", "as asked", arguments);
    } else if (method == "later") {
      if (later_.joinable()) later_.join();
      later_ = std::thread(
          [result = std::shared_ptr<MethodResult<>>(std::move(result)),
           arguments] { result->Success(arguments); });
    } else if (method == "never") {
      kept_.push_back(std::move(result));
    } else if (method == "emit") {
      for (const EncodableValue& item : arguments.Get<EncodableList>()) {
        const auto* text = item.GetIf<std::string>();
        if (item.IsNull()) {
          sink_->EndOfStream();
        } else if (text != nullptr && text->starts_with("!")) {
          sink_->Error(text->substr(1));
        } else {
          sink_->Success(item);
        }
      }
      result->Success();
    } else if (method == "ask") {
      script_.InvokeMethod(
          "question", std::make_unique<EncodableValue>(arguments),
          std::make_unique<MethodResultFunctions<>>(
              [this](const EncodableValue* answer) {
                answers_->push_back("success " + ToDebugString(*answer));
              },
              [this](const std::string& code, const std::string&,
                     const EncodableValue*) {
                answers_->push_back("error " + code);
              },
              [this] { answers_->push_back("not implemented"); }));
      result->Success();
    } else {
      result->NotImplemented();
    }
  }

  PluginRegistrarWindows* const registrar_;
  MethodChannel<> methods_;
  EventChannel<> events_;
  MethodChannel<> script_;
  std::vector<std::string>* const answers_;
  std::unique_ptr<EventSink<>> sink_;
  std::vector<std::unique_ptr<MethodResult<>>> kept_;
  std::thread later_;
  int delegate_ = 0;
};

class TestMessengerWithProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    messenger_.RegisterPlugin(
        "Probe", [this](VireoDesktopPluginRegistrarRef handle) {
          PluginRegistrarWindows* registrar =
              PluginRegistrarManager::GetInstance()->GetRegistrar(handle);
          registrar->AddPlugin(
              std::make_unique<ProbePlugin>(registrar, &answers_));
        });
  }

  std::vector<std::string> answers_;
  TestMessenger messenger_;
};

TEST_F(TestMessengerWithProbe, MethodCallsComeBackDecoded) {
  const EncodableValue list = EncodableList{1, "two", 3.5};
  struct Case {
    const char* channel;
    const char* method;
    MethodResponse expected;
  };
  const std::vector<Case> cases = {
      {kMethods, "echo", MethodResponse::Success(list)},
      {kMethods, "fail", MethodResponse::Error("failed", "as asked", list)},
      {kMethods, "later", MethodResponse::Success(list)},
      {kMethods, "median", MethodResponse::NotImplemented()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messenger_.InvokeMethod(c.channel, c.method, list), c.expected)
        << c.method;
  }
  // A channel nothing handles is told apart from a method the plugin lacks.
  const MethodResponse unhandled =
      messenger_.InvokeMethod("probe/nothing", "echo", list);
  EXPECT_EQ(unhandled.kind, MethodResponse::Kind::kUnhandled);
  EXPECT_EQ(ToString(unhandled), "unhandled (nothing handles the channel)");
}

TEST_F(TestMessengerWithProbe, AnAnswerThatDoesNotComeEndsTheWait) {
  const auto started = std::chrono::steady_clock::now();
  const MethodResponse response = messenger_.InvokeMethod(
      kMethods, "never", nullptr, std::chrono::milliseconds(100));
  EXPECT_EQ(response.kind, MethodResponse::Kind::kNoAnswer);
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(100));
  // The answer from another thread comes within its wait.
  EXPECT_TRUE(messenger_.InvokeMethod(kMethods, "later", 1).IsSuccess());
}

TEST_F(TestMessengerWithProbe, EventsErrorEventsAndTheEndOfTheStream) {
  EXPECT_EQ(
      messenger_.Cancel(kEvents),
      MethodResponse::Error(kNoActiveStreamErrorCode,
                            "No stream to cancel on channel probe/events"));
  EXPECT_EQ(messenger_.Listen(kEvents), MethodResponse::Success());
  EXPECT_TRUE(messenger_.TakeEvents(kEvents).empty());

  const EncodableValue map = EncodableMap{{"k", 1}};
  ASSERT_TRUE(messenger_
                  .InvokeMethod(kMethods, "emit",
                                EncodableList{1, map, "!broken", nullptr})
                  .IsSuccess());
  const std::vector<StreamEvent> events = messenger_.TakeEvents(kEvents);
  EXPECT_EQ(events,
            (std::vector<StreamEvent>{
                StreamEvent::Event(1), StreamEvent::Event(map),
                StreamEvent::Error("broken"), StreamEvent::EndOfStream()}));
  // Taken once; other channels have none.
  EXPECT_TRUE(messenger_.TakeEvents(kEvents).empty());
  EXPECT_TRUE(messenger_.TakeEvents(kMethods).empty());
  EXPECT_TRUE(messenger_.WaitForEvents(kEvents, 0));
  EXPECT_FALSE(
      messenger_.WaitForEvents(kEvents, 1, std::chrono::milliseconds(20)));

  // After a cancel, nothing more comes.
  EXPECT_EQ(messenger_.Listen(kEvents), MethodResponse::Success());
  EXPECT_EQ(messenger_.Cancel(kEvents), MethodResponse::Success());
  EXPECT_TRUE(messenger_.InvokeMethod(kMethods, "echo", 1).IsSuccess());
  EXPECT_TRUE(messenger_.TakeEvents(kEvents).empty());
}

// A wait for as many events as are already waiting ends at once with true;
// one more than that waits out its bound and answers false, and neither
// wait takes the events.
TEST_F(TestMessengerWithProbe, WaitForEventsAtAndOnePastWhatIsWaiting) {
  ASSERT_EQ(messenger_.Listen(kEvents), MethodResponse::Success());
  ASSERT_TRUE(messenger_.InvokeMethod(kMethods, "emit", EncodableList{1, 2})
                  .IsSuccess());
  // The bound only matters if the wait misses the events that are there.
  EXPECT_TRUE(messenger_.WaitForEvents(kEvents, 2, std::chrono::seconds(2)));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(
      messenger_.WaitForEvents(kEvents, 3, std::chrono::milliseconds(50)));
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(50));
  EXPECT_EQ(messenger_.TakeEvents(kEvents),
            (std::vector<StreamEvent>{StreamEvent::Event(1),
                                      StreamEvent::Event(2)}));
}

TEST_F(TestMessengerWithProbe, APluginsCallsAreTakenAndAnswered) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(messenger_.InvokeMethod(kMethods, "ask", i).IsSuccess());
  }
  ASSERT_TRUE(messenger_.WaitForMethodCalls(kScript, 3));
  const std::vector<PluginCall> calls = messenger_.TakeMethodCalls(kScript);
  ASSERT_EQ(calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].method, "question");
    EXPECT_EQ(calls[i].arguments, EncodableValue(i));
  }
  EXPECT_TRUE(messenger_.TakeMethodCalls(kScript).empty());

  EXPECT_TRUE(messenger_.AnswerMethodCall(
      calls[0].id, MethodResponse::Success(EncodableList{"yes"})));
  EXPECT_TRUE(messenger_.AnswerMethodCall(
      calls[1].id, MethodResponse::Error("refused", "no", 5)));
  // Only the three answers a script side can give are sent.
  MethodResponse no_answer;
  EXPECT_FALSE(messenger_.AnswerMethodCall(calls[2].id, no_answer));
  EXPECT_TRUE(messenger_.AnswerMethodCall(calls[2].id,
                                          MethodResponse::NotImplemented()));
  // Each call is answered once; an unknown id is refused.
  EXPECT_FALSE(
      messenger_.AnswerMethodCall(calls[0].id, MethodResponse::Success()));
  EXPECT_FALSE(messenger_.AnswerMethodCall(12345, MethodResponse::Success()));
  EXPECT_EQ(answers_,
            (std::vector<std::string>{"success [\"yes\"]", "error refused",
                                      "not implemented"}));
}

TEST_F(TestMessengerWithProbe, WindowMessagesReachThePluginsDelegate) {
  EXPECT_EQ(messenger_.SendWindowMessage(kDoubleMessage, 21), 42);
  EXPECT_EQ(messenger_.SendWindowMessage(kDoubleMessage + 1, 21), std::nullopt);
  // The window's own procedure asks the delegates too.
  ASSERT_NE(messenger_.window(), nullptr);
  EXPECT_EQ(SendMessageW(messenger_.window(), kDoubleMessage, 5, 0), 10);
}

TEST(TestMessenger, AnEngineThatCannotBeMadeAnswersNothing) {
  engine_standin::FailNextEngineCreate();
  ::testing::internal::CaptureStderr();
  TestMessenger messenger;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "TestMessenger: the engine could not be created.\n");
  EXPECT_EQ(messenger.engine(), nullptr);
  bool called = false;
  EXPECT_EQ(
      messenger.RegisterPlugin(
          "Probe", [&](VireoDesktopPluginRegistrarRef) { called = true; }),
      nullptr);
  EXPECT_FALSE(called);
  EXPECT_EQ(messenger.InvokeMethod(kMethods, "echo").kind,
            MethodResponse::Kind::kUnhandled);
  EXPECT_TRUE(messenger.TakeEvents(kEvents).empty());
  EXPECT_EQ(messenger.SendWindowMessage(kDoubleMessage, 1), std::nullopt);
}

// Each field of an error takes part in ==, so a test that expects the
// wrong code, message or details fails; a success compares its value.
TEST(DecodedMessages, AnswersThatDifferInOneFieldAreUnequal) {
  const MethodResponse error = MethodResponse::Error("code", "text", 5);
  const StreamEvent error_event = StreamEvent::Error("code", "text", 5);
  EXPECT_EQ(error, MethodResponse::Error("code", "text", 5));
  EXPECT_EQ(error_event, StreamEvent::Error("code", "text", 5));
  struct Case {
    const char* differs_in;
    MethodResponse response;
    StreamEvent event;
  };
  const std::vector<Case> cases = {
      {"code", MethodResponse::Error("other", "text", 5),
       StreamEvent::Error("other", "text", 5)},
      {"message", MethodResponse::Error("code", "other", 5),
       StreamEvent::Error("code", "other", 5)},
      {"details", MethodResponse::Error("code", "text", 6),
       StreamEvent::Error("code", "text", 6)},
      {"kind", MethodResponse::Success(5), StreamEvent::Event(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.differs_in);
    EXPECT_FALSE(error == c.response);
    EXPECT_FALSE(error_event == c.event);
  }
  EXPECT_FALSE(MethodResponse::Success(1) == MethodResponse::Success(2));
  EXPECT_FALSE(StreamEvent::Event(1) == StreamEvent::Event(2));
}

// What a failing expectation prints.
TEST(DecodedMessages, PrintAsAScenarioWritesThem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ToString(MethodResponse::Success(EncodableList{1, "a"})),
       "success [1, \"a\"]"},
      {ToString(MethodResponse::Error("code", "text", std::int64_t{5})),
       "error \"code\" \"text\" 5L"},
      {ToString(MethodResponse::NotImplemented()), "not implemented"},
      {ToString(MethodResponse()), "no answer"},
      {ToString(DecodeMethodResponse(*Codec(), {9, 9})),
       "an answer that is no envelope (2 bytes)"},
      {ToString(StreamEvent::Event(nullptr)), "event null"},
      {ToString(StreamEvent::Error("e")), "error event \"e\" \"\" null"},
      {ToString(StreamEvent::EndOfStream()), "end of stream"},
      {ToString(DecodeStreamEvent(*Codec(), {9})),
       "a stream message that is no envelope (1 bytes)"},
      {ToString(DecodePluginCall(*Codec(), 4, {9})),
       "call 4: no method call (1 bytes)"},
  };
  for (const auto& [printed, expected] : cases) {
    EXPECT_EQ(printed, expected);
  }
}

}  // namespace
}  // namespace vireo
