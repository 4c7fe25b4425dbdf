// The WindowWatch plugin's delegate answering window messages, through the
// SDK's test messenger: on Linux on the stand-ins, and under Wine.
#include "window_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "vireo/embedding/testing/test_messenger.h"
#include "vireo/messaging/encodable_value.h"

namespace {

using vireo::EncodableMap;
using vireo::MethodResponse;
using vireo::StreamEvent;

class WindowWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messenger_.RegisterPlugin("WindowWatch", WindowWatchRegisterWithRegistrar);
  }

  vireo::TestMessenger messenger_;
};

TEST_F(WindowWatchTest, TheDelegateAnswersItsMessage) {
  EXPECT_EQ(messenger_.SendWindowMessage(kWindowWatchPing, 0, 41), 42);
  // Sent to the window itself, the message takes the same way.
  ASSERT_NE(messenger_.window(), nullptr);
  EXPECT_EQ(SendMessageW(messenger_.window(), kWindowWatchPing, 0, 99), 100);
  // Other messages are left to the app.
  EXPECT_EQ(messenger_.SendWindowMessage(WM_APP + 1, 0, 41), std::nullopt);
}

TEST_F(WindowWatchTest, DpiChangesAreReportedAndPassedOn) {
  // Nobody listens yet: nothing to report.
  EXPECT_EQ(messenger_.SendWindowMessage(WM_DPICHANGED, MAKEWPARAM(120, 120)),
            std::nullopt);
  EXPECT_EQ(messenger_.Listen("window_watch/events"),
            MethodResponse::Success());
  EXPECT_EQ(messenger_.SendWindowMessage(WM_DPICHANGED, MAKEWPARAM(144, 144)),
            std::nullopt);
  EXPECT_EQ(
      messenger_.TakeEvents("window_watch/events"),
      std::vector<StreamEvent>{StreamEvent::Event(EncodableMap{{"dpi", 144}})});
}

}  // namespace
