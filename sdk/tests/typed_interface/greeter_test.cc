// The Greeter plugin, whose interface is generated from greeter.hostapi,
// through the SDK's test messenger: the script side's greet call answered
// in its envelope, a refused name as an error, and the plugin's own call to
// the script side. On Linux on the stand-ins, and under Wine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "greeter.h"
#include "greeter_plugin.h"
#include "vireo/embedding/testing/test_messenger.h"

namespace greeter {
namespace {

using vireo::EncodableList;
using vireo::EncodableValue;
using vireo::MethodResponse;

// Host API channels carry bare argument lists and envelopes ([value],
// [code, message, details]) in the interface's own codec, where method
// channels carry method calls: this codec lets the test messenger speak
// them. The method name is not sent.
class EnvelopeCodec : public vireo::MethodCodec<EncodableValue> {
 protected:
  std::unique_ptr<vireo::MethodCall<EncodableValue>> DecodeMethodCallInternal(
      const std::uint8_t* message, std::size_t size) const override {
    return std::make_unique<vireo::MethodCall<EncodableValue>>(
        "", GreeterCodec().DecodeMessage(message, size));
  }
  std::unique_ptr<std::vector<std::uint8_t>> EncodeMethodCallInternal(
      const vireo::MethodCall<EncodableValue>& call) const override {
    return GreeterCodec().EncodeMessage(
        call.arguments() ? *call.arguments() : EncodableValue());
  }
  std::unique_ptr<std::vector<std::uint8_t>> EncodeSuccessEnvelopeInternal(
      const EncodableValue* result) const override {
    return GreeterCodec().EncodeMessage(
        EncodableList{result ? *result : EncodableValue()});
  }
  std::unique_ptr<std::vector<std::uint8_t>> EncodeErrorEnvelopeInternal(
      const std::string& code, const std::string& message,
      const EncodableValue* details) const override {
    return GreeterCodec().EncodeMessage(EncodableList{
        code, message, details ? *details : EncodableValue()});
  }
  bool DecodeAndProcessResponseEnvelopeInternal(
      const std::uint8_t* response, std::size_t size,
      vireo::MethodResult<EncodableValue>* result) const override {
    const auto decoded = GreeterCodec().DecodeMessage(response, size);
    const auto* envelope = decoded ? decoded->GetIf<EncodableList>() : nullptr;
    if (envelope != nullptr && envelope->size() == 1) {
      result->Success((*envelope)[0]);
      return true;
    }
    if (envelope != nullptr && envelope->size() == 3 &&
        (*envelope)[0].Holds<std::string>()) {
      const auto* message = (*envelope)[1].GetIf<std::string>();
      result->Error((*envelope)[0].Get<std::string>(),
                    message ? *message : "", (*envelope)[2]);
      return true;
    }
    return false;
  }
};

constexpr char kGreet[] = "dev.vireo.hostapi.greeter.GreeterHostApi.greet";
constexpr char kGreeted[] = "dev.vireo.hostapi.greeter.GreeterEvents.greeted";

class GreeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messenger_.RegisterPlugin("GreeterPlugin",
                              GreeterPluginRegisterWithRegistrar);
  }

  // The greeting a successful answer holds.
  static Greeting GreetingOf(const MethodResponse& response) {
    EXPECT_TRUE(response.IsSuccess()) << vireo::ToString(response);
    return response.value.Get<vireo::CustomEncodableValue>().Get<Greeting>();
  }

  EnvelopeCodec codec_;
  vireo::TestMessenger messenger_{&codec_};
};

TEST_F(GreeterTest, GreetingsComeBackAsTheGeneratedClass) {
  const EncodableValue no_shout;
  const Greeting first = GreetingOf(
      messenger_.InvokeMethod(kGreet, "", EncodableList{"Ada", no_shout}));
  EXPECT_EQ(first.text(), "Hello, Ada");
  EXPECT_EQ(first.times_before(), nullptr);

  const Greeting second = GreetingOf(
      messenger_.InvokeMethod(kGreet, "", EncodableList{"Ada", true}));
  EXPECT_EQ(second.text(), "HELLO, Ada");
  ASSERT_NE(second.times_before(), nullptr);
  EXPECT_EQ(*second.times_before(), 1);
}

TEST_F(GreeterTest, RefusalsAndBadArgumentsAreErrorEnvelopes) {
  const EncodableValue null;
  EXPECT_EQ(messenger_.InvokeMethod(kGreet, "", EncodableList{"", null}),
            MethodResponse::Error("empty-name", "Nobody to greet."));
  EXPECT_EQ(messenger_.InvokeMethod(kGreet, "", EncodableList{null, true}),
            MethodResponse::Error("name_arg unexpectedly null.", "Error"));
  // Every position is sent, a null one included.
  EXPECT_EQ(messenger_.InvokeMethod(kGreet, "", EncodableList{"Ada"}),
            MethodResponse::Error("invalid vector subscript", "Error"));
  EXPECT_EQ(messenger_.InvokeMethod(kGreet, "", EncodableList{7, true}),
            MethodResponse::Error("bad variant access", "Error"));
}

TEST_F(GreeterTest, ThePluginTellsTheScriptSideOfEachGreeting) {
  messenger_.InvokeMethod(kGreet, "", EncodableList{"Bo", false});
  ASSERT_TRUE(messenger_.WaitForMethodCalls(kGreeted, 1));
  const auto calls = messenger_.TakeMethodCalls(kGreeted);
  ASSERT_EQ(calls.size(), 1u);
  const auto& arguments = calls[0].arguments.Get<EncodableList>();
  ASSERT_EQ(arguments.size(), 1u);
  const auto& greeting =
      arguments[0].Get<vireo::CustomEncodableValue>().Get<Greeting>();
  EXPECT_EQ(greeting.text(), "Hello, Bo");
  ASSERT_NE(greeting.language(), nullptr);
  EXPECT_EQ(*greeting.language(), "en");
  EXPECT_TRUE(messenger_.AnswerMethodCall(calls[0].id,
                                          MethodResponse::Success(true)));
}

}  // namespace
}  // namespace greeter
