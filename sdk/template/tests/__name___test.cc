// Unit tests of the {{CLASS}} plugin's logic, in GoogleTest. The SDK's test
// messenger registers the plugin with an engine of its own and plays the
// script side: no example app, no window, no scenario. Answers, events and
// the plugin's own calls come back decoded into the interface's classes
// ({{NAME}}_interface.h, generated from the plugin's schema).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "{{NAME}}/{{NAME}}.h"
#include "{{NAME}}_interface.h"
#include "vireo/embedding/testing/host_api_method_codec.h"
#include "vireo/embedding/testing/test_messenger.h"
#include "vireo/messaging/encodable_value.h"
#include "vireo/messaging/standard_method_codec.h"

namespace {{NAME}} {
namespace {

using vireo::EncodableList;
using vireo::EncodableValue;
using vireo::MethodResponse;

constexpr char kSummarize[] =
    "dev.vireo.hostapi.{{NAME}}.{{CLASS}}Api.summarize";
constexpr char kShouldPublish[] =
    "dev.vireo.hostapi.{{NAME}}.{{CLASS}}Callbacks.shouldPublish";
constexpr char kEvents[] = "{{NAME}}/events";

// The Summary a decoded value holds (a custom value of the interface).
Summary SummaryIn(const EncodableValue& value) {
  return value.Get<vireo::CustomEncodableValue>().Get<Summary>();
}

class {{CLASS}}Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The interface's channels carry argument lists and envelopes rather
    // than method calls.
    messenger_.SetChannelCodec("dev.vireo.hostapi.{{NAME}}.", &host_api_);
    messenger_.RegisterPlugin("{{CLASS}}", {{CLASS}}RegisterWithRegistrar);
  }

  MethodResponse Summarize(const EncodableList& numbers,
                           const EncodableValue& label = EncodableValue()) {
    return messenger_.InvokeMethod(kSummarize, "", EncodableList{numbers, label});
  }

  // Takes the plugin's one shouldPublish call, checks that it asks about
  // `summary`, and gives it `answer`.
  void AnswerShouldPublish(const Summary& summary,
                           const MethodResponse& answer) {
    ASSERT_TRUE(messenger_.WaitForMethodCalls(kShouldPublish, 1));
    const std::vector<vireo::PluginCall> calls =
        messenger_.TakeMethodCalls(kShouldPublish);
    ASSERT_EQ(calls.size(), 1u);
    const auto& arguments = calls[0].arguments.Get<EncodableList>();
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(SummaryIn(arguments[0]).ToEncodableList(),
              summary.ToEncodableList());
    EXPECT_TRUE(messenger_.AnswerMethodCall(calls[0].id, answer));
  }

  vireo::HostApiMethodCodec host_api_{&HostApiCodec()};
  // Elsewhere the standard method codec, over the interface's serializer so
  // that events carry Summary values.
  vireo::TestMessenger messenger_{&vireo::StandardMethodCodec::GetInstance(
      &HostApiCodecSerializer::GetInstance())};
};

TEST_F({{CLASS}}Test, SummarizesTheNumbers) {
  struct Case {
    EncodableList numbers;
    EncodableValue label;
    std::int64_t count;
    double sum;
    double mean;
  };
  const std::vector<Case> cases = {
      {{1.0, 2.0, 4.5}, "week 1", 3, 7.5, 2.5},
      {{-1.5}, EncodableValue(), 1, -1.5, -1.5},
  };
  for (const Case& c : cases) {
    const MethodResponse response = Summarize(c.numbers, c.label);
    ASSERT_TRUE(response.IsSuccess()) << vireo::ToString(response);
    const Summary summary = SummaryIn(response.value);
    EXPECT_EQ(summary.count(), c.count);
    EXPECT_EQ(summary.sum(), c.sum);
    EXPECT_EQ(summary.mean(), c.mean);
    const auto* label = c.label.GetIf<std::string>();
    if (label == nullptr) {
      EXPECT_EQ(summary.label(), nullptr);
    } else {
      ASSERT_NE(summary.label(), nullptr);
      EXPECT_EQ(*summary.label(), *label);
    }
    AnswerShouldPublish(summary, MethodResponse::Success(false));
  }
}

TEST_F({{CLASS}}Test, RefusesAnEmptyListAndAsksNothing) {
  EXPECT_EQ(Summarize(EncodableList{}),
            MethodResponse::Error("no-numbers", "An empty list has no mean."));
  EXPECT_FALSE(messenger_.WaitForMethodCalls(kShouldPublish, 1,
                                             std::chrono::milliseconds(100)));
}

TEST_F({{CLASS}}Test, PublishesWhatTheScriptSideAgreesTo) {
  ASSERT_EQ(messenger_.Listen(kEvents), MethodResponse::Success());
  // Only a true answer publishes; a false one, an error or none does not.
  const std::vector<MethodResponse> answers = {
      MethodResponse::Success(false), MethodResponse::Error("busy"),
      MethodResponse::NotImplemented(), MethodResponse::Success(true)};
  for (const MethodResponse& answer : answers) {
    const MethodResponse response = Summarize(EncodableList{2.0, 4.0});
    ASSERT_TRUE(response.IsSuccess()) << vireo::ToString(response);
    AnswerShouldPublish(SummaryIn(response.value), answer);
  }
  const std::vector<vireo::StreamEvent> events = messenger_.TakeEvents(kEvents);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(SummaryIn(events[0].value).ToEncodableList(),
            Summary(2, 6.0, 3.0).ToEncodableList());

  // After the cancel, nothing is published.
  ASSERT_EQ(messenger_.Cancel(kEvents), MethodResponse::Success());
  ASSERT_TRUE(Summarize(EncodableList{1.0}).IsSuccess());
  AnswerShouldPublish(Summary(1, 1.0, 1.0), MethodResponse::Success(true));
  EXPECT_TRUE(messenger_.TakeEvents(kEvents).empty());
}

}  // namespace
}  // namespace {{NAME}}
