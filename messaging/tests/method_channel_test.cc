#include "messaging/method_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "messaging/binary_messenger_impl.h"
#include "messaging/method_result_functions.h"
#include "messaging/standard_method_codec.h"
#include "messaging/tests/method_test_support.h"
#include "messaging/tests/test_support.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/bounded_wait.h"

namespace vireo {
namespace {

using messaging_test::AnswerText;
using messaging_test::Bytes;
using messaging_test::StderrCapture;

constexpr char kMethodChannel[] = "test/method";
// The exact stderr line expected once for each answer given to a result that was already answered.
constexpr char kSecondAnswerLine[] =
    "Error: A method call can be answered only once. Ignoring the second "
    "answer.";

const StandardMethodCodec& CallCodec() {
  return StandardMethodCodec::GetInstance();
}

// Collects what InvokeMethod's result got, as AnswerText writes it.
std::unique_ptr<MethodResult<>> Recorder(std::string* text) {
  // A missing value or details is written "(none)", so it reads apart from an encoded null, which
  // ToDebugString writes as "null".
  const auto of = [](const EncodableValue* value) {
    return value == nullptr ? std::string("(none)") : ToDebugString(*value);
  };
  // Each callback overwrites *text, so the last answer wins; `text` must outlive the returned
  // result.
  return std::make_unique<MethodResultFunctions<>>(
      [text, of](const EncodableValue* value) {
        *text = "success " + of(value);
      },
      [text, of](const std::string& code, const std::string& message,
                 const EncodableValue* details) {
        *text = "error " + code + " / " + message + " / " + of(details);
      },
      [text] { *text = "not implemented"; });
}

class MethodChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    // No handler is registered here; each test sets its own through Channel().
    engine_ = engine_standin::CreateEngine();
    handle_ = VireoDesktopEngineGetMessenger(engine_);
    messenger_ = std::make_unique<BinaryMessengerImpl>(handle_);
  }
  void TearDown() override {
    // Skipped when a test has already destroyed the engine and cleared engine_.
    if (engine_ != nullptr) VireoDesktopEngineDestroy(engine_);
    messenger_.reset();
  }

  MethodChannel<> Channel() {
    // A new channel object on each call; handlers set through such a temporary keep answering
    // after it is gone, so the registration lives with the messenger and not the channel object.
    return MethodChannel<>(messenger_.get(), kMethodChannel, &CallCodec());
  }

  // The script side calls `method`.
  std::shared_ptr<const engine_standin::Delivery> Call(
      const std::string& method, const EncodableValue& arguments) {
    return engine_standin::DeliverMessage(
        handle_, kMethodChannel,
        *CallCodec().EncodeMethodCall(
            MethodCall<>(method, std::make_unique<EncodableValue>(arguments))));
  }
  std::string Answer(const engine_standin::Delivery& delivery) {
    // A delivery with no response yet reads "(unanswered)"; otherwise its response is decoded as
    // an envelope.
    if (!delivery.answered()) return "(unanswered)";
    return AnswerText(CallCodec(), delivery.response());
  }

  VireoDesktopEngineRef engine_ = nullptr;
  VireoDesktopMessengerRef handle_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
};

TEST_F(MethodChannelTest, HandlerAnswersEachWay) {
  // The handler answers each method its own way, and keeps what it got.
  std::vector<std::string> seen;
  // The handler answers inside the delivery, so each Call below already carries its answer when it
  // returns.
  Channel().SetMethodCallHandler([&](const MethodCall<>& call,
                                     std::unique_ptr<MethodResult<>> result) {
    seen.push_back(call.method_name() + " " + ToDebugString(*call.arguments()));
    const std::string& method = call.method_name();
    if (method == "value") result->Success(EncodableValue("done"));
    if (method == "nothing") result->Success();
    if (method == "error") {
      result->Error("bad_args", "needs a title", *call.arguments());
    }
    if (method == "bare_error") result->Error("failed");
    if (method == "unknown") result->NotImplemented();
    // "dropped": the result goes unanswered.
  });
  struct Case {
    const char* method;
    std::string answer;
  };
  // The "dropped" case shows that a result destroyed without any answer reaches the script side as
  // "not implemented".
  const Case cases[] = {
      {"value", "success \"done\""},
      {"nothing", "success null"},
      {"error", "error bad_args / needs a title / {\"title\": 5}"},
      {"bare_error", "error failed /  / null"},
      {"unknown", "not implemented"},
      {"dropped", "not implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const auto delivery =
        Call(c.method, EncodableValue(EncodableMap{{"title", 5}}));
    EXPECT_EQ(Answer(*delivery), c.answer);
  }
  EXPECT_EQ(seen.front(), "value {\"title\": 5}");
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(engine_standin::ResponseHandleMisuses(handle_), 0);
}

TEST_F(MethodChannelTest, SecondAnswerIsRefusedWithOneLine) {
  std::unique_ptr<MethodResult<>> kept;
  Channel().SetMethodCallHandler(
      [&](const MethodCall<>&, std::unique_ptr<MethodResult<>> result) {
        kept = std::move(result);
      });
  const auto delivery = Call("m", EncodableValue());
  // The handler kept the result without answering, so the delivery is still open.
  EXPECT_FALSE(delivery->answered());
  StderrCapture capture;
  // Only this first answer reaches the script side; the Success and NotImplemented after it each
  // print kSecondAnswerLine.
  kept->Error("first");
  kept->Success(EncodableValue(2));
  kept->NotImplemented();
  kept.reset();  // answered: dropping it sends nothing more
  EXPECT_EQ(capture.TakeLines(),
            std::vector<std::string>(2, kSecondAnswerLine));
  EXPECT_EQ(Answer(*delivery), "error first /  / null");
  EXPECT_EQ(engine_standin::ResponseHandleMisuses(handle_), 0);
}

TEST_F(MethodChannelTest, MessageThatIsNoCallIsAnsweredNotImplemented) {
  int handled = 0;
  Channel().SetMethodCallHandler(
      [&](const MethodCall<>&, std::unique_ptr<MethodResult<>>) { ++handled; });
  StderrCapture capture;
  // A name that is an int32.
  const auto delivery = engine_standin::DeliverMessage(
      handle_, kMethodChannel, Bytes({0x03, 1, 0, 0, 0, 0x00}));
  EXPECT_EQ(capture.TakeLines(),
            std::vector<std::string>{
                "Unable to decode method call on channel test/method"});
  ASSERT_TRUE(delivery->answered());
  EXPECT_TRUE(delivery->response().empty());
  EXPECT_EQ(handled, 0);
}

TEST_F(MethodChannelTest, RemovedHandlerStopsAnswering) {
  const MethodChannel<> channel = Channel();
  channel.SetMethodCallHandler(
      [](const MethodCall<>&, std::unique_ptr<MethodResult<>> result) {
        result->Success();
      });
  EXPECT_EQ(Answer(*Call("m", EncodableValue())), "success null");
  // Passing nullptr removes the engine's callback for the channel, not just the channel's handler.
  channel.SetMethodCallHandler(nullptr);
  // No handler: the engine has nobody to give the call to, which the script
  // side sees as the empty reply.
  EXPECT_FALSE(engine_standin::GetChannelCallback(handle_, kMethodChannel));
  EXPECT_FALSE(Call("m", EncodableValue())->delivered());
}

// A result kept by the handler outlives the channel object and its
// messenger; answered from another thread it still reaches the script
// side while the engine runs, and is dropped quietly once it is gone.
TEST_F(MethodChannelTest, ResultAnsweredFromAnotherThreadAfterTheChannel) {
  std::vector<std::unique_ptr<MethodResult<>>> kept;
  Channel().SetMethodCallHandler(
      [&](const MethodCall<>&, std::unique_ptr<MethodResult<>> result) {
        kept.push_back(std::move(result));
      });
  const auto first = Call("m", EncodableValue());
  const auto second = Call("m", EncodableValue());
  ASSERT_EQ(kept.size(), 2u);
  // The messenger goes before the kept results are answered, showing a result does not need it to
  // reach the engine.
  messenger_.reset();

  std::thread([result = std::move(kept[0])] {
    result->Success(EncodableValue("late"));
  }).join();
  // Waits at most kWaitLimit for the answer given on the other thread.
  ASSERT_TRUE(first->WaitForResponse(platform_testing::kWaitLimit));
  EXPECT_EQ(Answer(*first), "success \"late\"");

  // Once the engine is gone, answering the second result sends nothing and prints nothing; its
  // delivery stays unanswered.
  VireoDesktopEngineDestroy(engine_);
  engine_ = nullptr;
  StderrCapture capture;
  std::thread([result = std::move(kept[1])] { result->Success(); }).join();
  EXPECT_FALSE(second->answered());
  EXPECT_EQ(capture.TakeLines(), std::vector<std::string>{});
}

TEST_F(MethodChannelTest, InvokeMethodGetsEachAnswer) {
  const MethodChannel<> channel = Channel();
  const EncodableValue details(EncodableList{1, 2});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> reply;
    std::string answer;
    // Used to pass the one-byte buffer's address with size 0, checking that a zero size counts as
    // empty whatever the pointer.
    bool empty_at_an_address = false;  // size 0, but not a null pointer
  };
  // The single byte 0x02 is neither empty nor an envelope, so the result gets the
  // undecodable_reply error with no details.
  const Case cases[] = {
      {"success", *CallCodec().EncodeSuccessEnvelope(&details), "success [1, 2]"},
      {"error", *CallCodec().EncodeErrorEnvelope("refused", "no", &details),
       "error refused / no / [1, 2]"},
      {"empty", {}, "not implemented"},
      {"empty, not null", Bytes({0x00}), "not implemented", true},
      {"garbage", Bytes({0x02}),
       "error undecodable_reply / The reply on channel test/method is "
       "neither empty nor an envelope. / (none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An answered call says nothing more, also when its pending reply goes.
    StderrCapture capture;
    std::string answer = "(unanswered)";
    // The answer must stay "(unanswered)" until AnswerSentMessage runs: InvokeMethod only sends,
    // and the result runs on the reply.
    channel.InvokeMethod("titleChanged", std::make_unique<EncodableValue>("t"),
                         Recorder(&answer));
    const auto sent = engine_standin::TakeSentMessages(handle_);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, kMethodChannel);
    EXPECT_TRUE(sent[0].expects_reply);
    // Decodes what went out, to check that the method name and arguments arrived intact.
    const auto call =
        CallCodec().DecodeMethodCall(sent[0].bytes.data(), sent[0].bytes.size());
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->method_name(), "titleChanged");
    EXPECT_EQ(*call->arguments(), EncodableValue("t"));
    EXPECT_EQ(answer, "(unanswered)");
    ASSERT_TRUE(engine_standin::AnswerSentMessage(
        handle_, sent[0].id, c.reply.data(),
        c.empty_at_an_address ? 0 : c.reply.size()));
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(capture.TakeLines(), std::vector<std::string>{});
  }
}

// An answer that can never come is "not implemented": the engine refuses
// the message, or shuts down before the script side answers. Without a
// result, no answer is asked for.
TEST_F(MethodChannelTest, InvokeMethodWithoutAnAnswerComing) {
  const MethodChannel<> channel = Channel();
  std::string refused;
  // While sends are refused, the result is answered "not implemented" at once, within
  // InvokeMethod.
  engine_standin::SetSendsRefused(handle_, true);
  channel.InvokeMethod("m", nullptr, Recorder(&refused));
  EXPECT_EQ(refused, "not implemented");
  engine_standin::SetSendsRefused(handle_, false);

  // Without a result, the message is sent expecting no reply, as sent[0].expects_reply shows.
  channel.InvokeMethod("m", nullptr);
  std::string pending = "(unanswered)";
  channel.InvokeMethod("m", nullptr, Recorder(&pending));
  const auto sent = engine_standin::TakeSentMessages(handle_);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].expects_reply);
  // No arguments travel as null.
  EXPECT_EQ(sent[0].bytes, Bytes({0x07, 0x01, 'm', 0x00}));
  // Destroying the engine with the second message still pending answers its result "not
  // implemented".
  VireoDesktopEngineDestroy(engine_);
  engine_ = nullptr;
  EXPECT_EQ(pending, "not implemented");
}

}  // namespace
}  // namespace vireo
