#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/engine_control.h"
#include "platform/engine/scenario.h"
#include "platform/engine/script_codec.h"
#include "platform/plugins/plugin_registration.h"
#include "platform/testing/scoped_environment_variable.h"

namespace {

struct PluginCase {
  const char* name;
  void (*register_function)(VireoDesktopPluginRegistrarRef);
};

// Alphabetical, as the host registers them. Naming each registration
// function makes each plugin library a load-time import of this test, as
// of the host: on Windows the test does not start unless all eleven DLLs
// load.
const PluginCase kPlugins[] = {
    {"FileSelectorWindows", &FileSelectorWindowsRegisterWithRegistrar},
    {"GalPluginCApi", &GalPluginCApiRegisterWithRegistrar},
    {"GeolocatorWindows", &GeolocatorWindowsRegisterWithRegistrar},
    {"PermissionHandlerWindowsPlugin",
     &PermissionHandlerWindowsPluginRegisterWithRegistrar},
    {"PrintingPlugin", &PrintingPluginRegisterWithRegistrar},
    {"ScreenRetrieverWindowsPluginCApi",
     &ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar},
    {"SharePlusWindowsPluginCApi",
     &SharePlusWindowsPluginCApiRegisterWithRegistrar},
    {"UrlLauncherWindows", &UrlLauncherWindowsRegisterWithRegistrar},
    {"VireoInappwebviewWindowsPluginCApi",
     &VireoInappwebviewWindowsPluginCApiRegisterWithRegistrar},
    {"WebviewWindowsPlugin", &WebviewWindowsPluginRegisterWithRegistrar},
    {"WindowManagerPlugin", &WindowManagerPluginRegisterWithRegistrar},
};

// [name, request size]: list of 2, string of the name's length, the name,
// then int32 (little-endian) of the request's size in bytes.
std::vector<std::uint8_t> ExpectedReply(const std::string& name,
                                        std::uint8_t request_size) {
  // Holds only for a name shorter than 254 bytes, whose size takes the one-byte form, and a
  // request size below 256, whose upper three int32 bytes are zero. For PrintingPlugin and 0: 0x0C
  // 0x02 0x07, 0x0E, the 14 name bytes, 0x03, then four zero bytes, 23 bytes in all.
  std::vector<std::uint8_t> reply;
  for (int byte : {0x0C, 0x02, 0x07}) reply.push_back(byte);
  reply.push_back(static_cast<std::uint8_t>(name.size()));
  for (char c : name) reply.push_back(static_cast<std::uint8_t>(c));
  reply.push_back(0x03);
  reply.push_back(request_size);
  for (int i = 0; i < 3; ++i) reply.push_back(0);
  return reply;
}

class PluginStandinTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running.
  void SetUp() override {
    engine_ = engine_standin::CreateEngine();
    ASSERT_NE(engine_, nullptr);
    messenger_ = VireoDesktopEngineGetMessenger(engine_);
  }
  void TearDown() override {
    // Skipped when a test has already destroyed the engine and nulled engine_.
    if (engine_ != nullptr) VireoDesktopEngineDestroy(engine_);
  }

  void RegisterAll() {
    for (const PluginCase& plugin : kPlugins) {
      plugin.register_function(
          VireoDesktopEngineGetPluginRegistrar(engine_, plugin.name));
    }
  }

  VireoDesktopEngineRef engine_ = nullptr;
  VireoDesktopMessengerRef messenger_ = nullptr;
};

TEST_F(PluginStandinTest, EachPluginAnswersItsChannelWithItsNameAndTheSize) {
  RegisterAll();
  // Five bytes whose content plays no part. Every plugin, the window manager included since this
  // is no setTitle map, is expected to answer at once with 5 as the size.
  const std::vector<std::uint8_t> request{0x03, 0x2A, 0x00, 0x00, 0x00};
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.name);
    std::string channel = std::string("plugin_standin/") + plugin.name;
    auto echoed = engine_standin::DeliverMessage(messenger_, channel, request);
    ASSERT_TRUE(echoed->delivered());
    ASSERT_TRUE(echoed->answered());
    EXPECT_EQ(echoed->response(), ExpectedReply(plugin.name, 5));

    // A null, zero-length request is answered with size 0.
    auto empty = engine_standin::DeliverMessage(messenger_, channel, nullptr, 0);
    ASSERT_TRUE(empty->answered());
    EXPECT_EQ(empty->response(), ExpectedReply(plugin.name, 0));
  }
}

namespace script = engine_standin::script;

std::vector<std::uint8_t> Encoded(const char* scenario_value) {
  const script::ValueParseResult parsed = script::ParseValue(scenario_value);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return script::Encode(parsed.value);
}

constexpr char kSetTitle[] = "{\"method\": \"setTitle\", \"title\": \"Grüße\"}";
constexpr char kWindowManager[] = "plugin_standin/WindowManagerPlugin";

TEST_F(PluginStandinTest, SetTitleIsAnsweredOnlyAfterTheTitleEventIs) {
  RegisterAll();
  const std::vector<std::uint8_t> request = Encoded(kSetTitle);
  // The setTitle call stays unanswered while the titleChanged event waits for the script side's
  // reply.
  auto call =
      engine_standin::DeliverMessage(messenger_, kWindowManager, request);
  ASSERT_TRUE(call->delivered());
  EXPECT_FALSE(call->answered());

  // TakeSentMessages hands over the sent messages and leaves none behind, which the empty check
  // further down relies on.
  std::vector<engine_standin::SentMessage> sent =
      engine_standin::TakeSentMessages(messenger_);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, kWindowManager);
  EXPECT_TRUE(sent[0].expects_reply);
  const script::DecodeResult event = script::Decode(sent[0].bytes);
  ASSERT_TRUE(event.ok) << event.error;
  EXPECT_EQ(script::ToText(event.value),
            "{\"event\": \"titleChanged\", \"title\": \"Grüße\"}");

  // Whatever the script side replies, the call is answered then.
  const std::vector<std::uint8_t> reply = Encoded("null");
  // Answering the event runs the plugin's reply callback, which sends the answer held since the
  // request came.
  ASSERT_TRUE(engine_standin::AnswerSentMessage(messenger_, sent[0].id,
                                                reply.data(), reply.size()));
  ASSERT_TRUE(call->answered());
  // The size in the answer is the setTitle request's own, captured when the event was sent; the
  // cast assumes the request stays under 256 bytes.
  EXPECT_EQ(call->response(),
            ExpectedReply("WindowManagerPlugin",
                          static_cast<std::uint8_t>(request.size())));

  // Other requests and other plugins answer at once and send nothing.
  for (const char* other :
       {"{\"method\": \"setSize\", \"title\": \"x\"}",
        "{\"method\": \"setTitle\", \"title\": 5}", "[\"setTitle\"]"}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(engine_standin::DeliverMessage(messenger_, kWindowManager,
                                               Encoded(other))
                    ->answered());
  }
  // Only the window manager looks for setTitle, so the printing plugin answers the same request at
  // once.
  EXPECT_TRUE(engine_standin::DeliverMessage(
                  messenger_, "plugin_standin/PrintingPlugin", request)
                  ->answered());
  EXPECT_TRUE(engine_standin::TakeSentMessages(messenger_).empty());

  // A refused event does not hold the call up.
  engine_standin::SetSendsRefused(messenger_, true);
  EXPECT_TRUE(
      engine_standin::DeliverMessage(messenger_, kWindowManager, request)
          ->answered());
}

TEST_F(PluginStandinTest, SetTitleWaitingAtShutdownAnswersNothing) {
  RegisterAll();
  auto call = engine_standin::DeliverMessage(messenger_, kWindowManager,
                                             Encoded(kSetTitle));
  ASSERT_FALSE(call->answered());
  // The engine answers the event empty as it goes; the plugin must not
  // answer a call whose response handle went with the engine.
  VireoDesktopMessengerRef kept = VireoDesktopMessengerAddRef(messenger_);
  EXPECT_TRUE(VireoDesktopEngineDestroy(engine_));
  // Nulled so TearDown does not destroy the engine a second time.
  engine_ = nullptr;
  EXPECT_FALSE(call->answered());
  // Zero misuses means the reply callback found the messenger unavailable and left the response
  // handle alone.
  EXPECT_EQ(engine_standin::ResponseHandleMisuses(kept), 0);
  VireoDesktopMessengerRelease(kept);
}

// Registers only the first plugin, with the variable set just around the registration; any value
// other than empty or "0" turns the line on.
TEST_F(PluginStandinTest, RegistrationAnnouncesItselfInTheTranscript) {
  std::string output;
  {
    platform_testing::ScopedEnvironmentVariable transcript("VIREO_TRANSCRIPT",
                                                           "1");
    ::testing::internal::CaptureStdout();
    kPlugins[0].register_function(
        VireoDesktopEngineGetPluginRegistrar(engine_, kPlugins[0].name));
    output = ::testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(output, "[plugin] FileSelectorWindows registered\n");
}

// Each library keeps one name and registrar handle across engines, so the second round of
// registration replaces what the first engine's destruction cleared.
TEST_F(PluginStandinTest, EngineShutdownAfterRegistrationIsClean) {
  RegisterAll();
  // Each destruction handler runs; nothing is answered or touched afterwards.
  EXPECT_TRUE(VireoDesktopEngineDestroy(engine_));
  engine_ = nullptr;
  // A new engine gets working plugins again.
  engine_ = engine_standin::CreateEngine();
  messenger_ = VireoDesktopEngineGetMessenger(engine_);
  RegisterAll();
  auto reply = engine_standin::DeliverMessage(
      messenger_, "plugin_standin/PrintingPlugin", nullptr, 0);
  ASSERT_TRUE(reply->answered());
  EXPECT_EQ(reply->response(), ExpectedReply("PrintingPlugin", 0));
}

}  // namespace
