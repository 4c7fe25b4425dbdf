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
#include "vireo/embedding/testing/host_api_method_codec.h"
#include "vireo/embedding/testing/test_messenger.h"

namespace greeter {
namespace {

using vireo::EncodableList;
using vireo::EncodableValue;
using vireo::MethodResponse;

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

  // Host API channels carry bare argument lists and envelopes ([value],
  // [code, message, details]) in the interface's own codec, where method
  // channels carry method calls.
  vireo::HostApiMethodCodec codec_{&GreeterCodec()};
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
