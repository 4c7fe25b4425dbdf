#include "nimbus_app/app_registry.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nimbus_app/app.h"
#include "nimbus_app/app_initializer.h"
#include "nimbus_app/tests/app_test_support.h"
#include "nimbus_app/tests/log_capture.h"
#include "nimbus_runtime/cleanup_registry.h"

namespace nimbus {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::CompleteOptions;
using testing::LogCapture;
using testing::ScopedAppSandbox;

std::vector<std::string> NamesOf(const std::vector<App*>& apps) {
  std::vector<std::string> names;
  for (App* app : apps) names.push_back(app->name());
  return names;
}

class AppRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DestroyAllApps();
    EXPECT_THAT(GetAllApps(), IsEmpty());
  }

  ScopedAppSandbox sandbox_;
};

TEST_F(AppRegistryTest, OrderAndDefaultApp) {
  struct Case {
    std::vector<const char*> created;
    std::vector<std::string> listed;
    const char* default_app;  // GetDefaultApp; null for none
    bool has_instance;        // App::GetInstance() is set
  } cases[] = {
      // The default app is listed last although "_" sorts before "a".
      {{"b", kDefaultAppName, "a"}, {"a", "b", kDefaultAppName},
       kDefaultAppName, true},
      // Without a default app the smallest name stands in for it.
      {{"b", "a"}, {"a", "b"}, "a", false},
      // Byte order: upper case, then "_", then lower case.
      {{"a", "_x", "B"}, {"B", "_x", "a"}, "B", false},
      {{kDefaultAppName}, {kDefaultAppName}, kDefaultAppName, true},
      {{}, {}, nullptr, false},
  };
  for (const Case& c : cases) {
    std::string label = "case listing " + ::testing::PrintToString(c.listed);
    for (const char* name : c.created) {
      ASSERT_NE(App::Create(CompleteOptions(), name), nullptr) << label;
    }
    EXPECT_THAT(NamesOf(GetAllApps()), ElementsAreArray(c.listed)) << label;
    EXPECT_THAT(NamesOf(App::GetApps()), ElementsAreArray(c.listed)) << label;
    App* default_app = GetDefaultApp();
    if (c.default_app == nullptr) {
      EXPECT_EQ(default_app, nullptr) << label;
    } else {
      ASSERT_NE(default_app, nullptr) << label;
      EXPECT_STREQ(default_app->name(), c.default_app) << label;
    }
    EXPECT_EQ(App::GetInstance() != nullptr, c.has_instance) << label;
    DestroyAllApps();
    EXPECT_THAT(GetAllApps(), IsEmpty()) << label;
    EXPECT_EQ(App::GetInstance(), nullptr) << label;
  }
}

TEST(IsDefaultAppNameTest, ExactMatchOnly) {
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {
      {"__NIMAPP_DEFAULT", true},   {"__nimapp_default", false},
      {"__NIMAPP_DEFAULT ", false}, {"__NIMAPP_DEFAUL", false},
      {"", false},                  {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDefaultAppName(c.name), c.expected)
        << (c.name ? c.name : "(null)");
  }
}

TEST(MaskApiKeyTest, ShowsAtMostTheEnds) {
  struct Case {
    const char* key;
    const char* masked;
  } cases[] = {
      {"", ""},
      {"short", "***"},
      {"fifteen-chars15", "***"},
      {"sixteen-chars-16", "sixt...s-16"},
      {"AIzaSyD-0123456789abcdefghijklmnopqrstu", "AIza...rstu"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskApiKey(c.key), c.masked) << c.key;
  }
}

TEST_F(AppRegistryTest, AddedMessageNeverShowsTheClearKey) {
  LogCapture log;
  const char kKey[] = "AIzaSecretSecretSecret-42";
  App* app = App::Create(CompleteOptions(kKey), "keyed");
  ASSERT_NE(app, nullptr);
  std::vector<std::string> added;
  for (const std::string& message : log.messages()) {
    EXPECT_THAT(message, ::testing::Not(HasSubstr("SecretSecret")));
    if (message.rfind("DEBUG: Added app name=keyed", 0) == 0) {
      added.push_back(message);
    }
  }
  char address[16];
  std::snprintf(address, sizeof(address), "0x%08x",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(app)));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0],
            "DEBUG: Added app name=keyed: options, api_key=AIza...t-42, "
            "app_id=1:123:desktop:abc, database_url=, messaging_sender_id=, "
            "storage_bucket=, project_id=test-project (" +
                std::string(address) + ")");
  log.Clear();
  delete app;
  EXPECT_TRUE(log.Contains("DEBUG: Deleting app keyed (" +
                           std::string(address) + ")"));
}

TEST_F(AppRegistryTest, LookupsFollowRegistration) {
  EXPECT_EQ(FindAppByName("x"), nullptr);  // no registry at all
  EXPECT_EQ(FindAppLoggerByName("x"), nullptr);
  EXPECT_EQ(FindAppByName(nullptr), nullptr);

  App* app = App::Create(CompleteOptions(), "x");
  EXPECT_EQ(FindAppByName("x"), app);
  EXPECT_EQ(App::GetInstance("x"), app);
  EXPECT_EQ(FindAppByName("y"), nullptr);
  Logger* logger = FindAppLoggerByName("x");
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->GetLogLevel(), kLogLevelVerbose);
  delete app;
  EXPECT_EQ(FindAppByName("x"), nullptr);
  EXPECT_EQ(FindAppLoggerByName("x"), nullptr);
}

TEST_F(AppRegistryTest, AddingARegisteredNameIsAFailedAssertion) {
  App* app = App::Create(CompleteOptions(), "dup");
  LogCapture log;  // control comes back after the assertion
  EXPECT_EQ(AddApp(app, nullptr), nullptr);
  EXPECT_THAT(log.messages(), ::testing::Contains("ASSERT: !existing_app"));
  EXPECT_EQ(FindAppByName("dup"), app);
  delete app;
}

int cleaned_up = 0;
void CountCleanup(void*) { ++cleaned_up; }

TEST_F(AppRegistryTest, DeletionRunsTheAppsCleanupRegistry) {
  App* app = App::Create(CompleteOptions(), "cleaned");
  CleanupRegistry* registry = CleanupRegistry::FindForOwner(app);
  ASSERT_NE(registry, nullptr);
  int object = 0;
  registry->Add(&object, &CountCleanup);
  cleaned_up = 0;
  delete app;
  EXPECT_EQ(cleaned_up, 1);
}

std::vector<std::string> lifecycle_events;
InitResult RecordCreated(App* app) {
  lifecycle_events.push_back(std::string("created ") + app->name());
  return kInitResultFailedMissingDependency;
}
void RecordDestroyed(App* app) {
  // Still registered while initializers hear of the deletion.
  lifecycle_events.push_back(std::string("destroyed ") + app->name() +
                             (FindAppByName(app->name()) ? " (found)" : ""));
}
AppInitializer test_initializer("test-module", &RecordCreated,
                                &RecordDestroyed);

TEST_F(AppRegistryTest, InitializersHearOfCreationAndDeletion) {
  AppInitializer::Register(&test_initializer);  // once per process
  AppInitializer::SetEnabledByName("test-module", true);
  lifecycle_events.clear();
  App* app = App::Create(CompleteOptions(), "watched");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->init_results().size(), 1u);
  EXPECT_EQ(app->init_results()["test-module"],
            kInitResultFailedMissingDependency);
  delete app;
  EXPECT_THAT(lifecycle_events,
              ElementsAreArray({"created watched",
                                "destroyed watched (found)"}));
  AppInitializer::SetEnabledByName("test-module", false);
}

}  // namespace
}  // namespace nimbus
