// Unit tests of the {{CLASS}} plugin's logic, in GoogleTest. The SDK's test
// messenger registers the plugin with an engine of its own and plays the
// script side: no example app, no window, no scenario. Each call's answer
// and each event come back decoded, to compare with what they must be.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "{{NAME}}/{{NAME}}.h"
#include "vireo/embedding/testing/test_messenger.h"
#include "vireo/messaging/encodable_value.h"

namespace {

using vireo::EncodableList;
using vireo::EncodableMap;
using vireo::EncodableValue;
using vireo::MethodResponse;
using vireo::StreamEvent;

constexpr char kMethods[] = "{{NAME}}/methods";
constexpr char kEvents[] = "{{NAME}}/events";

class {{CLASS}}Test : public ::testing::Test {
 protected:
  void SetUp() override {
    messenger_.RegisterPlugin("{{CLASS}}", {{CLASS}}RegisterWithRegistrar);
  }

  vireo::TestMessenger messenger_;
};

TEST_F({{CLASS}}Test, SumKeepsIntegersExactWhileTheyFit) {
  const std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    EncodableList numbers;
    EncodableValue sum;
  };
  const std::vector<Case> cases = {
      {EncodableList{}, 0},
      {EncodableList{1, 2, 3}, 6},
      // Past int32 the sum is an int64, past int64 a double.
      {EncodableList{2147483647, 1}, std::int64_t{2147483648}},
      {EncodableList{int64_max, 1}, static_cast<double>(int64_max) + 1},
      {EncodableList{1, 2.5}, 3.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messenger_.InvokeMethod(kMethods, "sum", c.numbers),
              MethodResponse::Success(c.sum))
        << "sum of " << vireo::ToDebugString(c.numbers);
  }
}

TEST_F({{CLASS}}Test, AverageAndWhatIsRefused) {
  EXPECT_EQ(messenger_.InvokeMethod(kMethods, "average",
                                    EncodableList{1, 2, 3, 4}),
            MethodResponse::Success(2.5));
  EXPECT_EQ(messenger_.InvokeMethod(kMethods, "average", EncodableList{}),
            MethodResponse::Error("bad_arguments", "the average of no numbers"));
  const EncodableValue not_numbers = EncodableList{1, "two"};
  EXPECT_EQ(messenger_.InvokeMethod(kMethods, "sum", not_numbers),
            MethodResponse::Error("bad_arguments", "sum takes a list of numbers",
                                  not_numbers));
  EXPECT_EQ(messenger_.InvokeMethod(kMethods, "median", EncodableList{1}),
            MethodResponse::NotImplemented());
}

TEST_F({{CLASS}}Test, EventsComeOnlyWhileListenedTo) {
  EXPECT_EQ(messenger_.Listen(kEvents), MethodResponse::Success());
  EXPECT_EQ(messenger_.InvokeMethod(kMethods, "sum", EncodableList{1, 2}),
            MethodResponse::Success(3));
  EXPECT_EQ(messenger_.TakeEvents(kEvents),
            std::vector<StreamEvent>{StreamEvent::Event(
                EncodableMap{{"method", "sum"}, {"result", 3}})});

  EXPECT_EQ(messenger_.Cancel(kEvents), MethodResponse::Success());
  EXPECT_TRUE(
      messenger_.InvokeMethod(kMethods, "sum", EncodableList{5}).IsSuccess());
  EXPECT_TRUE(messenger_.TakeEvents(kEvents).empty());
}

}  // namespace
