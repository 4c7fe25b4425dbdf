#include "messaging/event_channel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "messaging/binary_messenger_impl.h"
#include "messaging/event_stream_handler_functions.h"
#include "messaging/standard_method_codec.h"
#include "messaging/tests/method_test_support.h"
#include "messaging/tests/test_support.h"
#include "platform/engine/engine_control.h"

namespace vireo {
namespace {

using messaging_test::AnswerText;
using messaging_test::Bytes;
using messaging_test::StderrCapture;

constexpr char kEventsChannel[] = "test/events";

const StandardMethodCodec& StreamCodec() {
  return StandardMethodCodec::GetInstance();
}

// A handler that keeps the latest sink and writes down what it was asked.
// OnListen fails for the arguments "refuse", OnCancel for "refuse" too.
// OnListen sends "before the throw" and throws for "throw" (a
// std::exception) and "throw int" (anything else); OnCancel throws for
// "throw", and for any arguments while the stream that runs was started
// with "throw on cancel".
struct Handler {
  std::vector<std::string> calls;
  std::unique_ptr<EventSink<>> sink;
  bool cancel_throws = false;

  std::unique_ptr<StreamHandler<>> Make() {
    const auto text = [](const EncodableValue* arguments) {
      return arguments == nullptr ? std::string("(none)")
                                  : ToDebugString(*arguments);
    };
    return std::make_unique<StreamHandlerFunctions<>>(
        [this, text](const EncodableValue* arguments,
                     std::unique_ptr<EventSink<>>&& events)
            -> std::unique_ptr<StreamHandlerError<>> {
          calls.push_back("listen " + text(arguments));
          sink = std::move(events);
          cancel_throws = *arguments == EncodableValue("throw on cancel");
          if (*arguments == EncodableValue("refuse")) {
            return std::make_unique<StreamHandlerError<>>(
                "refused", "not now", std::make_unique<EncodableValue>(3));
          }
          if (*arguments == EncodableValue("throw")) {
            sink->Success(EncodableValue("before the throw"));
            throw std::runtime_error("listen failed");
          }
          if (*arguments == EncodableValue("throw int")) throw 42;
          return nullptr;
        },
        [this, text](const EncodableValue* arguments)
            -> std::unique_ptr<StreamHandlerError<>> {
          calls.push_back("cancel " + text(arguments));
          if (cancel_throws ||
              (arguments != nullptr && *arguments == EncodableValue("throw"))) {
            throw std::runtime_error("cancel failed");
          }
          if (arguments != nullptr && *arguments == EncodableValue("refuse")) {
            return std::make_unique<StreamHandlerError<>>("stuck", "");
          }
          return nullptr;
        });
  }
};

class EventChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    engine_ = engine_standin::CreateEngine();
    handle_ = VireoDesktopEngineGetMessenger(engine_);
    messenger_ = std::make_unique<BinaryMessengerImpl>(handle_);
    EventChannel<> channel(messenger_.get(), kEventsChannel, &StreamCodec());
    channel.SetStreamHandler(handler_.Make());
  }
  void TearDown() override {
    VireoDesktopEngineDestroy(engine_);
    messenger_.reset();
  }

  // The script side calls `method`, and gets this answer.
  std::string Call(const std::string& method,
                   const EncodableValue& arguments = EncodableValue()) {
    const auto delivery = engine_standin::DeliverMessage(
        handle_, kEventsChannel,
        *StreamCodec().EncodeMethodCall(
            MethodCall<>(method, std::make_unique<EncodableValue>(arguments))));
    if (!delivery->delivered()) return "(no handler)";
    if (!delivery->answered()) return "(unanswered)";
    return AnswerText(StreamCodec(), delivery->response());
  }

  // The events sent since the last look, as answers (the end of the
  // stream, the empty message, reads "not implemented").
  std::vector<std::string> Events() {
    std::vector<std::string> events;
    for (const auto& sent : engine_standin::TakeSentMessages(handle_)) {
      EXPECT_EQ(sent.channel, kEventsChannel);
      EXPECT_FALSE(sent.expects_reply);
      events.push_back(sent.bytes.empty() ? "end of stream"
                                          : AnswerText(StreamCodec(), sent.bytes));
    }
    return events;
  }

  using Lines = std::vector<std::string>;

  Handler handler_;
  VireoDesktopEngineRef engine_ = nullptr;
  VireoDesktopMessengerRef handle_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
};

TEST_F(EventChannelTest, ListenSendsEventsUntilTheEndOfTheStream) {
  EXPECT_EQ(Call("listen", EncodableValue(EncodableMap{{"every", 1}})),
            "success null");
  handler_.sink->Success(EncodableValue("a"));
  handler_.sink->Success();
  handler_.sink->Error("overflow", "too many", EncodableValue(9));
  handler_.sink->Error("bare");
  handler_.sink->EndOfStream();
  handler_.sink->Success(EncodableValue("after the end"));
  handler_.sink->EndOfStream();
  EXPECT_EQ(Events(), (Lines{"success \"a\"", "success null",
                             "error overflow / too many / 9",
                             "error bare /  / null", "end of stream"}));
  // The stream still runs until the script side cancels it.
  EXPECT_EQ(Call("cancel", EncodableValue(7)), "success null");
  EXPECT_EQ(handler_.calls, (Lines{"listen {\"every\": 1}", "cancel 7"}));
}

TEST_F(EventChannelTest, CancelStopsTheSink) {
  Call("listen");
  handler_.sink->Success(EncodableValue(1));
  EXPECT_EQ(Call("cancel"), "success null");
  handler_.sink->Success(EncodableValue(2));
  handler_.sink->EndOfStream();
  EXPECT_EQ(Events(), Lines{"success 1"});
  // Nothing runs now: a second cancel is an error, and OnCancel is not
  // asked.
  EXPECT_EQ(Call("cancel"),
            "error no_active_stream / No stream to cancel on channel "
            "test/events / null");
  EXPECT_EQ(handler_.calls, (Lines{"listen null", "cancel null"}));
}

TEST_F(EventChannelTest, ListenAgainCancelsTheOldStreamFirst) {
  Call("listen", EncodableValue(1));
  std::unique_ptr<EventSink<>> old_sink = std::move(handler_.sink);
  EXPECT_EQ(Call("listen", EncodableValue(2)), "success null");
  old_sink->Success(EncodableValue("old"));
  handler_.sink->Success(EncodableValue("new"));
  EXPECT_EQ(Events(), Lines{"success \"new\""});
  EXPECT_EQ(handler_.calls, (Lines{"listen 1", "cancel (none)", "listen 2"}));
}

TEST_F(EventChannelTest, HandlerErrorsAnswerTheCalls) {
  EXPECT_EQ(Call("listen", EncodableValue("refuse")),
            "error refused / not now / 3");
  // The stream did not start: its sink is quiet, and there is nothing to
  // cancel.
  handler_.sink->Success(EncodableValue(1));
  EXPECT_EQ(Events(), Lines{});
  EXPECT_EQ(Call("cancel"),
            "error no_active_stream / No stream to cancel on channel "
            "test/events / null");

  Call("listen");
  EXPECT_EQ(Call("cancel", EncodableValue("refuse")), "error stuck /  / null");
  // Cancelled anyway: the sink is quiet.
  handler_.sink->Success(EncodableValue(2));
  EXPECT_EQ(Events(), Lines{});
}

TEST_F(EventChannelTest, OtherMessagesAndARemovedHandler) {
  EXPECT_EQ(Call("pause"), "not implemented");
  {
    StderrCapture capture;
    const auto delivery =
        engine_standin::DeliverMessage(handle_, kEventsChannel, Bytes({0x00}));
    EXPECT_TRUE(delivery->response().empty());
    EXPECT_EQ(capture.TakeLines(),
              Lines{"Unable to decode method call on channel test/events"});
  }
  Call("listen");
  EventChannel<>(messenger_.get(), kEventsChannel, &StreamCodec())
      .SetStreamHandler(nullptr);
  // The handler is gone with its stream; OnCancel was not asked.
  handler_.sink->Success(EncodableValue(1));
  EXPECT_EQ(Events(), Lines{});
  EXPECT_EQ(Call("cancel"), "(no handler)");
  EXPECT_EQ(handler_.calls, (Lines{"listen null"}));
}

// A handler that throws answers its call with an error that carries the
// exception's text, and leaves the channel where listen and cancel work
// again: a listen that threw started no stream, a cancel that threw ended
// its stream.
TEST_F(EventChannelTest, ThrowingHandlersAnswerWithTheExceptionText) {
  const std::string no_stream =
      "error no_active_stream / No stream to cancel on channel test/events / "
      "null";
  struct Step {
    const char* method;
    EncodableValue arguments;
    std::string answer;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Lines events;  // after the steps, with "after" sent on the last sink
    Lines errors;  // stderr
  };
  const Case cases[] = {
      {"listen throws",
       {{"listen", "throw",
         "error stream_handler_exception / listen failed / null"},
        {"cancel", {}, no_stream},
        {"listen", {}, "success null"},
        {"cancel", {}, "success null"}},
       {"success \"before the throw\""},
       {}},
      {"listen throws something that is no exception",
       {{"listen", "throw int",
         "error stream_handler_exception / unknown exception / null"},
        {"cancel", {}, no_stream}},
       {},
       {}},
      {"cancel throws",
       {{"listen", {}, "success null"},
        {"cancel", "throw",
         "error stream_handler_exception / cancel failed / null"},
        {"cancel", {}, no_stream}},
       {},
       {}},
      {"cancel throws before a new listen",
       {{"listen", "throw on cancel", "success null"},
        {"listen", 2, "success null"}},
       {"success \"after\""},
       {"Failed to cancel the stream on channel test/events before "
        "listening again: stream_handler_exception cancel failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh channel and handler for each case.
    TearDown();
    handler_ = Handler();
    SetUp();
    {
      StderrCapture capture;
      for (const Step& step : c.steps) {
        SCOPED_TRACE(step.method);
        EXPECT_EQ(Call(step.method, step.arguments), step.answer);
      }
      handler_.sink->Success(EncodableValue("after"));
      EXPECT_EQ(Events(), c.events);
      EXPECT_EQ(capture.TakeLines(), c.errors);
    }
    // And the channel still works from here.
    EXPECT_EQ(Call("listen", EncodableValue(9)), "success null");
    EXPECT_EQ(Call("cancel"), "success null");
  }
}

// A sink used on another thread while the script side cancels: once the
// cancel is answered, everything sent before it is there, and nothing
// comes after it.
TEST_F(EventChannelTest, SinkOnAnotherThreadStopsAtTheCancel) {
  Call("listen");
  std::thread producer([sink = handler_.sink.get()] {
    for (int i = 0; i < 2000; ++i) sink->Success(EncodableValue(i));
  });
  std::this_thread::yield();
  EXPECT_EQ(Call("cancel"), "success null");
  const std::size_t before_the_cancel = Events().size();
  producer.join();
  EXPECT_EQ(Events(), Lines{}) << before_the_cancel << " events came before";
}

// A messenger that delivers at once, on the sending thread: every event it
// is given is answered by the script side with a cancel on the same
// channel, before Send returns.
class CancellingMessenger : public BinaryMessenger {
 public:
  void Send(const std::string& channel, const std::uint8_t* message,
            std::size_t message_size, BinaryReply) const override {
    events.push_back(AnswerText(StreamCodec(), {message, message + message_size}));
    const auto cancel = StreamCodec().EncodeMethodCall(MethodCall<>("cancel", nullptr));
    handlers.at(channel)(cancel->data(), cancel->size(),
                         [this](const std::uint8_t* reply, std::size_t size) {
                           cancel_answers.push_back(
                               AnswerText(StreamCodec(), {reply, reply + size}));
                         });
  }
  void SetMessageHandler(const std::string& channel,
                         BinaryMessageHandler handler) override {
    handlers[channel] = std::move(handler);
  }

  mutable std::vector<std::string> events;
  mutable std::vector<std::string> cancel_answers;
  std::map<std::string, BinaryMessageHandler> handlers;
};

// The stream ends inside the send of its own event: nothing is locked
// across the send, so the cancel runs and is answered there.
TEST(EventChannelSynchronousMessenger, CancelInAnswerToAnEvent) {
  CancellingMessenger messenger;
  Handler handler;
  EventChannel<>(&messenger, kEventsChannel, &StreamCodec())
      .SetStreamHandler(handler.Make());
  std::string listen_answer;
  const auto listen = StreamCodec().EncodeMethodCall(MethodCall<>("listen", nullptr));
  messenger.handlers.at(kEventsChannel)(
      listen->data(), listen->size(),
      [&](const std::uint8_t* reply, std::size_t size) {
        listen_answer = AnswerText(StreamCodec(), {reply, reply + size});
      });
  EXPECT_EQ(listen_answer, "success null");
  handler.sink->Success(EncodableValue(1));
  handler.sink->Success(EncodableValue(2));
  EXPECT_EQ(messenger.events, std::vector<std::string>{"success 1"});
  EXPECT_EQ(messenger.cancel_answers, std::vector<std::string>{"success null"});
  EXPECT_EQ(handler.calls,
            (std::vector<std::string>{"listen null", "cancel null"}));
}

}  // namespace
}  // namespace vireo
