#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/engine_control.h"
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
  void SetUp() override {
    engine_ = engine_standin::CreateEngine();
    ASSERT_NE(engine_, nullptr);
    messenger_ = VireoDesktopEngineGetMessenger(engine_);
  }
  void TearDown() override {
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
  const std::vector<std::uint8_t> request{0x03, 0x2A, 0x00, 0x00, 0x00};
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.name);
    std::string channel = std::string("plugin_standin/") + plugin.name;
    auto echoed = engine_standin::DeliverMessage(messenger_, channel, request);
    ASSERT_TRUE(echoed->delivered());
    ASSERT_TRUE(echoed->answered());
    EXPECT_EQ(echoed->response(), ExpectedReply(plugin.name, 5));

    auto empty = engine_standin::DeliverMessage(messenger_, channel, nullptr, 0);
    ASSERT_TRUE(empty->answered());
    EXPECT_EQ(empty->response(), ExpectedReply(plugin.name, 0));
  }
}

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
