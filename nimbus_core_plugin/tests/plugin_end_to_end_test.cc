// The plugin as the script side sees it: registered through its
// registration function on the engine stand-in, called with encoded
// messages on its channels, answered with encoded envelopes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "embedding/plugin_registrar_manager.h"
#include "embedding/vireo_desktop_api.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/heartbeat_file_store.h"
#include "nimbus_app/app.h"
#include "nimbus_app/app_internal.h"
#include "nimbus_app/app_registry.h"
#include "nimbus_app/logger.h"
#include "nimbus_app/tests/app_test_support.h"
#include "nimbus_core_plugin/nimbus_core_plugin.h"
#include "nimbus_core_plugin/nimbus_core_plugin_c_api.h"
#include "nimbus_core_plugin/tests/plugin_test_support.h"
#include "platform/engine/engine_control.h"

namespace nimbus_core_windows {
namespace {

using plugin_test::Bytes;
using plugin_test::Custom;
using plugin_test::Decode;
using plugin_test::Encode;
using plugin_test::Kasp;
using vireo::CustomEncodableValue;
using vireo::EncodableList;
using vireo::EncodableValue;

constexpr char kChannelPrefix[] = "dev.vireo.hostapi.nimbus_core_platform_interface.";
constexpr char kInitializeApp[] = "NimbusCoreHostApi.initializeApp";
constexpr char kInitializeCore[] = "NimbusCoreHostApi.initializeCore";
constexpr char kOptionsFromResource[] = "NimbusCoreHostApi.optionsFromResource";
constexpr char kDataCollection[] =
    "NimbusAppHostApi.setAutomaticDataCollectionEnabled";
constexpr char kResourceManagement[] =
    "NimbusAppHostApi.setAutomaticResourceManagementEnabled";
constexpr char kDelete[] = "NimbusAppHostApi.delete";
// The upper bound, in milliseconds, for waiting on the app's heartbeat tasks.
constexpr std::uint64_t kTaskTimeoutMs = 10000;

class PluginEndToEndTest : public ::testing::Test {
 protected:
  // Each test gets a fresh engine, and the plugin is registered through its C registration
  // function as the engine would do it.
  void SetUp() override {
    engine_ = engine_standin::CreateEngine();
    NimbusCorePluginCApiRegisterWithRegistrar(
        VireoDesktopEngineGetPluginRegistrar(engine_, "NimbusCorePluginCApi"));
  }
  void TearDown() override {
    // engine_ is null when a test has already destroyed the engine. Apps are destroyed separately
    // because they live in the registry, not in the plugin.
    if (engine_ != nullptr) VireoDesktopEngineDestroy(engine_);
    nimbus::DestroyAllApps();
  }

  VireoDesktopMessengerRef messenger() const {
    return VireoDesktopEngineGetMessenger(engine_);
  }

  // Delivers `message` on the channel `name` (after the common prefix) and
  // returns the answer, which must come before the delivery returns.
  EncodableValue Call(const std::string& name, const EncodableValue& message) {
    auto delivery = engine_standin::DeliverMessage(messenger(), kChannelPrefix + name,
                                                   Encode(message));
    // The reply must arrive before DeliverMessage returns, because Call decodes it right away.
    EXPECT_TRUE(delivery->delivered()) << name;
    EXPECT_TRUE(delivery->answered()) << name;
    return Decode(delivery->response());
  }

  // The app description an initializeApp answer carries.
  CoreInitializeResponse InitializeApp(const std::string& name,
                                       const CoreNimbusOptions& options) {
    const EncodableValue answer = Call(
        kInitializeApp, EncodableList{EncodableValue(name), Custom(options)});
    // A success envelope is a one-element list whose element is the response as a custom value.
    return answer.Get<EncodableList>()
        .at(0)
        .Get<CustomEncodableValue>()
        .Get<CoreInitializeResponse>();
  }

  // The names initializeCore lists, in order.
  std::vector<std::string> ListedNames() {
    const EncodableValue answer = Call(kInitializeCore, EncodableValue());
    std::vector<std::string> names;
    for (const EncodableValue& app :
         answer.Get<EncodableList>().at(0).Get<EncodableList>()) {
      names.push_back(
          app.Get<CustomEncodableValue>().Get<CoreInitializeResponse>().name());
    }
    return names;
  }

  void WriteConfig(const char* file_name, const char* json) {
    // The file goes into the sandbox root, where the options-from-config tests expect it to be
    // found.
    std::ofstream(sandbox_.root() / file_name) << json;
  }

  nimbus::testing::ScopedAppSandbox sandbox_;
  VireoDesktopEngineRef engine_ = nullptr;
};

EncodableValue ErrorCode(const EncodableValue& envelope) {
  return envelope.Get<EncodableList>().at(0);
}
std::string ErrorMessage(const EncodableValue& envelope) {
  return envelope.Get<EncodableList>().at(1).Get<std::string>();
}

TEST_F(PluginEndToEndTest, InitializeAppCreatesTheAppAndAnswersItsDescription) {
  CoreNimbusOptions request = Kasp();
  request.set_database_url("u");
  request.set_tracking_id("t");
  request.set_storage_bucket("");
  // A present field that the core does not know about: it is carried in the message but never
  // used.
  request.set_unmapped_4("carried");

  const CoreInitializeResponse response = InitializeApp("ours", request);
  EXPECT_EQ(response.name(), "ours");
  // The tracking id, the unmapped field and the empty storage bucket are
  // not answered; the database URL is.
  EXPECT_EQ(
      FormatTranscriptValue(EncodableValue(CustomEncodableValue(response))),
      R"(CoreInitializeResponse{name: "ours", options: CoreNimbusOptions{)"
      R"(api_key: "***", app_id: "a", messaging_sender_id: "s", )"
      R"(project_id: "p", database_url: "u"}, extra_map: {}})");

  const nimbus::App* app = nimbus::App::GetInstance("ours");
  ASSERT_NE(app, nullptr);
  // The tracking id reaches the core even though the answer leaves it out.
  EXPECT_STREQ(app->options().analytics_tracking_id(), "t");
  EXPECT_STREQ(app->options().database_url(), "u");
  // A present empty bucket is passed to the core as "", and only the description drops it.
  EXPECT_STREQ(app->options().storage_bucket(), "");
  EXPECT_STREQ(app->options().messaging_sender_id(), "s");
  // Fields the message cannot express stay at the core's empty default.
  EXPECT_STREQ(app->options().package_name(), "");
  EXPECT_STREQ(app->options().client_id(), "");

  // The same name again: the first options stand.
  CoreNimbusOptions other("k2", "a2", "s2", "p2");
  other.set_database_url("u2");
  const CoreInitializeResponse again = InitializeApp("ours", other);
  // Initializing an existing name answers the registered app's options ("k", "u") and ignores the
  // new ones ("k2", "u2").
  EXPECT_EQ(again.options().api_key(), "k");
  ASSERT_NE(again.options().database_url(), nullptr);
  EXPECT_EQ(*again.options().database_url(), "u");
}

TEST_F(PluginEndToEndTest,
       InitializeCoreListsOthersByNameAndTheDefaultAppLast) {
  // Before any app exists, the answer is a success envelope holding an empty list.
  EXPECT_EQ(Call(kInitializeCore, EncodableValue()),
            EncodableValue(EncodableList{EncodableValue(EncodableList{})}));
  // Created in the order b, default, a, but listed by name with the default app moved last: a, b,
  // then default.
  for (const char* name : {"b", "__NIMAPP_DEFAULT", "a"}) {
    InitializeApp(name, Kasp());
  }
  EXPECT_EQ(ListedNames(),
            (std::vector<std::string>{"a", "b", "__NIMAPP_DEFAULT"}));
}

TEST_F(PluginEndToEndTest, PerAppRequestsSucceedAndChangeNothing) {
  InitializeApp("kept", Kasp());
  const EncodableValue success = EncodableList{EncodableValue()};
  // An unknown name ("nobody") gets the same success answer as a registered one.
  for (const char* name : {"kept", "nobody"}) {
    for (bool flag : {true, false}) {
      EXPECT_EQ(Call(kDataCollection, EncodableList{name, flag}), success);
      EXPECT_EQ(Call(kResourceManagement, EncodableList{name, flag}), success);
    }
    EXPECT_EQ(Call(kDelete, EncodableList{name}), success);
  }
  // The delete request above did not remove "kept".
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"kept"});
}

TEST_F(PluginEndToEndTest,
       IncompleteOptionsAreCompletedFromTheConfigFileOrRefused) {
  // api_key and project_id are empty. With no config file the request is refused, naming both
  // fields and the file to add.
  CoreNimbusOptions incomplete("", "a", "s", "");
  const EncodableValue refused = Call(
      kInitializeApp, EncodableList{EncodableValue("x"), Custom(incomplete)});
  EXPECT_EQ(ErrorCode(refused), EncodableValue("missing-required-options"));
  const std::string message = ErrorMessage(refused);
  EXPECT_NE(message.find("api_key, project_id"), std::string::npos) << message;
  EXPECT_NE(message.find("nimbus-services.json"), std::string::npos) << message;
  // A refused request leaves no app behind.
  EXPECT_EQ(nimbus::App::GetInstance("x"), nullptr);

  WriteConfig("nimbus-services.json", nimbus::testing::kConfigJson);
  // With the file present, the empty fields come from the file, while the given app_id "a" is
  // kept.
  const CoreInitializeResponse created = InitializeApp("x", incomplete);
  EXPECT_EQ(created.options().api_key(), "AIzaConfigKey-9876543210");
  EXPECT_EQ(created.options().app_id(), "a");
  EXPECT_EQ(created.options().project_id(), "config-project");
}

TEST_F(PluginEndToEndTest, AppNamesWithANulAreRefusedRatherThanShortened) {
  InitializeApp("a", Kasp());
  // A three-byte name with a NUL in the middle. Cut at the NUL it would read "a", which is already
  // registered above, so it is refused instead.
  const EncodableValue answer = Call(
      kInitializeApp,
      EncodableList{EncodableValue(std::string("a\0b", 3)), Custom(Kasp())});
  EXPECT_EQ(ErrorCode(answer), EncodableValue("invalid-app-name"));
}

TEST_F(PluginEndToEndTest, OptionsFromResourceAnswersTheDefaultConfigFile) {
  // With neither config file present, the message names both file names it looks for and the
  // current directory.
  const EncodableValue missing = Call(kOptionsFromResource, EncodableValue());
  EXPECT_EQ(ErrorCode(missing), EncodableValue("no-config-file"));
  const std::string message = ErrorMessage(missing);
  for (const std::string& part : {std::string("nimbus-services-desktop.json"),
                                  std::string("nimbus-services.json"),
                                  std::filesystem::current_path().string()}) {
    EXPECT_NE(message.find(part), std::string::npos) << message;
  }

  WriteConfig("nimbus-services.json", nimbus::testing::kConfigJson);
  const EncodableValue answer = Call(kOptionsFromResource, EncodableValue());
  // The answer carries the key itself; the transcript form shows its ends.
  EXPECT_EQ(answer.Get<EncodableList>()[0]
                .Get<CustomEncodableValue>()
                .Get<CoreNimbusOptions>()
                .api_key(),
            "AIzaConfigKey-9876543210");
  // Keys long enough keep their first and last four characters in the transcript. The short "k"
  // shows as "***".
  EXPECT_EQ(FormatTranscriptValue(answer),
            R"([CoreNimbusOptions{api_key: "AIza...3210", )"
            R"(app_id: "1:123:desktop:fromfile", messaging_sender_id: "123", )"
            R"(project_id: "config-project", )"
            R"(storage_bucket: "config-project.appspot.com"}])");
}

TEST_F(PluginEndToEndTest,
       MessagesTheCodecCannotReadGetTheChannelsEmptyAnswer) {
  // ["n", 129 whose payload is a string]: the plugin codec refuses it while
  // decoding, before any handler runs.
  const Bytes bytes = {0x0C, 0x02, 0x07, 0x01, 'n', 0x81, 0x07, 0x01, 'k'};
  testing::internal::CaptureStderr();
  auto delivery = engine_standin::DeliverMessage(
      messenger(), std::string(kChannelPrefix) + kInitializeApp, bytes);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Unable to decode message on channel"),
            std::string::npos);
  EXPECT_TRUE(delivery->answered());
  // An answer with no bytes, which is what the messenger sends when decoding fails.
  EXPECT_TRUE(delivery->response().empty());
}

TEST_F(PluginEndToEndTest,
       CreatedAppRecordsItsHeartbeatWithThePluginInTheAgent) {
  InitializeApp("Beat", Kasp());
  const nimbus::App* app = nimbus::App::GetInstance("Beat");
  ASSERT_NE(app, nullptr);
  // The heartbeat is written by background tasks, so the test waits for them before looking for
  // the file.
  ASSERT_TRUE(app->internal()->heartbeat_controller->WaitForPendingTasks(
      kTaskTimeoutMs));
  // Key ".Beat"; the file name drops the dot.
  ASSERT_TRUE(std::filesystem::exists(sandbox_.HeartbeatDirectory() /
                                      "heartbeats-Beat"));
  nimbus::heartbeat::StoredHeartbeats stored;
  nimbus::heartbeat::HeartbeatFileStore store("Beat",
                                              nimbus::SystemLogger::Get());
  ASSERT_TRUE(store.Read(&stored));
  // Exactly one agent string has been recorded, and it names the plugin after the core's own
  // parts.
  ASSERT_EQ(stored.dates_by_agent.size(), 1u);
  EXPECT_EQ(stored.dates_by_agent.begin()->first,
            "nimbus-cpp/12.7.0 nimbus-cpp-arch/x86_64 "
            "nimbus-cpp-buildsrc/github_action_built nimbus-cpp-os/windows "
            "nimbus-cpp-stl/MD vireo-nimbus-core/3.15.2");
}

TEST_F(PluginEndToEndTest, EngineShutdownDestroysThePluginAndItsChannels) {
  auto* manager = vireo::PluginRegistrarManager::GetInstance();
  const std::size_t registrars = manager->size();
  InitializeApp("survivor", Kasp());
  // An extra reference keeps the messenger handle usable after its engine has been destroyed.
  VireoDesktopMessengerRef handle = VireoDesktopMessengerAddRef(messenger());
  VireoDesktopEngineDestroy(engine_);
  // This stops TearDown from destroying the engine a second time.
  engine_ = nullptr;
  // Destroying the engine removes the plugin's registrar from the manager.
  EXPECT_EQ(manager->size(), registrars - 1);

  auto delivery = engine_standin::DeliverMessage(
      handle, std::string(kChannelPrefix) + kInitializeCore, Encode(EncodableValue()));
  // The channels went with the plugin, so the message finds no handler and gets no answer.
  EXPECT_FALSE(delivery->delivered());
  EXPECT_FALSE(delivery->answered());
  VireoDesktopMessengerRelease(handle);
  // The apps belong to the registry and outlive the plugin.
  EXPECT_NE(nimbus::App::GetInstance("survivor"), nullptr);
}

}  // namespace
}  // namespace nimbus_core_windows
