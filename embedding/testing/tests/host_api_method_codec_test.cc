// The test messenger on a typed interface's channels (HostApiMethodCodec
// through SetChannelCodec), beside a method channel of the same plugin:
// argument lists out, envelopes back, the plugin's own calls taken and
// answered in envelopes.

#include "embedding/testing/host_api_method_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "embedding/plugin.h"
#include "embedding/plugin_registrar_manager.h"
#include "embedding/plugin_registrar_windows.h"
#include "embedding/testing/test_messenger.h"
#include "messaging/basic_message_channel.h"
#include "messaging/host_api_support.h"
#include "messaging/method_channel.h"
#include "messaging/standard_message_codec.h"
#include "messaging/standard_method_codec.h"

namespace vireo {
namespace {

constexpr char kHostApiPrefix[] = "dev.vireo.hostapi.probe.";
constexpr char kReply[] = "dev.vireo.hostapi.probe.Api.reply";
constexpr char kTold[] = "dev.vireo.hostapi.probe.Events.told";
constexpr char kPlainMethods[] = "dev.vireo.hostapi.probe.plain";

const StandardMessageCodec& EnvelopeCodec() {
  return StandardMessageCodec::GetInstance();
}

// "...Api.reply" [v] answers with v as it is (an envelope or not), after
// calling "...Events.told" [v], whose answer it keeps in `answers` as the
// bytes' value. "...plain" is a method channel echoing its arguments.
class HostApiProbe : public Plugin {
 public:
  HostApiProbe(BinaryMessenger* messenger, std::vector<EncodableValue>* answers)
      : plain_(messenger, kPlainMethods, &StandardMethodCodec::GetInstance()) {
    BasicMessageChannel<>(messenger, kReply, &EnvelopeCodec())
        .SetMessageHandler([messenger, answers](const EncodableValue& message,
                                                const TypedMessageReply<>& reply) {
          const EncodableValue& value = message.Get<EncodableList>().at(0);
          const auto told = EnvelopeCodec().EncodeMessage(EncodableList{value});
          messenger->Send(kTold, told->data(), told->size(),
                          [answers](const std::uint8_t* bytes, std::size_t size) {
                            answers->push_back(
                                size == 0 ? EncodableValue("empty")
                                          : *EnvelopeCodec().DecodeMessage(
                                                bytes, size));
                          });
          reply(value);
        });
    plain_.SetMethodCallHandler(
        [](const MethodCall<>& call, std::unique_ptr<MethodResult<>> result) {
          result->Success(*call.arguments());
        });
  }

 private:
  MethodChannel<> plain_;
};

class HostApiMethodCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messenger_.SetChannelCodec(kHostApiPrefix, &host_api_);
    // The longer prefix wins: the method channel among them.
    messenger_.SetChannelCodec(kPlainMethods,
                               &StandardMethodCodec::GetInstance());
    messenger_.RegisterPlugin(
        "HostApiProbe", [this](VireoDesktopPluginRegistrarRef handle) {
          PluginRegistrarWindows* registrar =
              PluginRegistrarManager::GetInstance()->GetRegistrar(handle);
          registrar->AddPlugin(
              std::make_unique<HostApiProbe>(registrar->messenger(), &answers_));
        });
  }
  // The answer to [value] on kReply, whose plugin replies `value` itself.
  MethodResponse Reply(const EncodableValue& value) {
    return messenger_.InvokeMethod(kReply, "ignored", EncodableList{value});
  }

  HostApiMethodCodec host_api_{&EnvelopeCodec()};
  std::vector<EncodableValue> answers_;
  TestMessenger messenger_;
};

TEST_F(HostApiMethodCodecTest, EnvelopesDecodeToAnswers) {
  struct Case {
    EncodableValue reply;
    MethodResponse answer;
  };
  const EncodableValue null;
  const std::vector<Case> cases = {
      {host_api::SuccessEnvelope(5), MethodResponse::Success(5)},
      {host_api::VoidSuccessEnvelope(), MethodResponse::Success()},
      {host_api::ErrorEnvelope(VireoError("bad-input", "No.", 7)),
       MethodResponse::Error("bad-input", "No.", 7)},
      {host_api::ErrorEnvelope("an exception's text"),
       MethodResponse::Error("an exception's text", "Error")},
      {EncodableList{"code", null, null}, MethodResponse::Error("code")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reply(c.reply), c.answer) << ToDebugString(c.reply);
  }
  // Anything else is no envelope: not a list, or a list of another shape.
  for (const EncodableValue& reply :
       {EncodableValue(5), EncodableValue(EncodableList{}),
        EncodableValue(EncodableList{1, 2}),
        EncodableValue(EncodableList{1, "m", null})}) {
    EXPECT_EQ(Reply(reply).kind, MethodResponse::Kind::kUndecodable)
        << ToDebugString(reply);
  }
}

TEST_F(HostApiMethodCodecTest, ThePluginsCallsAreAnsweredInEnvelopes) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Reply(host_api::SuccessEnvelope(i)), MethodResponse::Success(i));
  }
  ASSERT_TRUE(messenger_.WaitForMethodCalls(kTold, 3));
  const std::vector<PluginCall> calls = messenger_.TakeMethodCalls(kTold);
  ASSERT_EQ(calls.size(), 3u);
  // The argument list as it came, without a method name.
  EXPECT_EQ(calls[0].method, "");
  EXPECT_EQ(calls[0].arguments,
            EncodableValue(EncodableList{host_api::SuccessEnvelope(0)}));
  EXPECT_TRUE(messenger_.AnswerMethodCall(calls[0].id,
                                          MethodResponse::Success(true)));
  EXPECT_TRUE(messenger_.AnswerMethodCall(
      calls[1].id, MethodResponse::Error("refused", "no", 5)));
  EXPECT_TRUE(messenger_.AnswerMethodCall(calls[2].id,
                                          MethodResponse::NotImplemented()));
  EXPECT_EQ(answers_,
            (std::vector<EncodableValue>{EncodableList{true},
                                         EncodableList{"refused", "no", 5},
                                         "empty"}));
}

TEST_F(HostApiMethodCodecTest, AMethodChannelUnderALongerPrefixSpeaksItsOwn) {
  EXPECT_EQ(messenger_.InvokeMethod(kPlainMethods, "echo", "hi"),
            MethodResponse::Success("hi"));
}

}  // namespace
}  // namespace vireo
