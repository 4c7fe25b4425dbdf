#include "nimbus_app/app.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/heartbeat_file_store.h"
#include "nimbus_app/app_internal.h"
#include "nimbus_app/app_registry.h"
#include "nimbus_app/tests/app_test_support.h"
#include "nimbus_app/tests/log_capture.h"

namespace nimbus {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::CompleteOptions;
using testing::LogCapture;
using testing::ScopedAppSandbox;

constexpr uint64_t kTaskTimeoutMs = 10000;
constexpr char kBuiltInUserAgent[] =
    "nimbus-cpp/12.7.0 nimbus-cpp-arch/x86_64 "
    "nimbus-cpp-buildsrc/github_action_built nimbus-cpp-os/windows "
    "nimbus-cpp-stl/MD";

class AppTest : public ::testing::Test {
 protected:
  void TearDown() override { DestroyAllApps(); }

  // What the app's heartbeat controller stored, once its work is done.
  heartbeat::StoredHeartbeats StoredHeartbeatsOf(App* app,
                                                 const char* file_name) {
    EXPECT_TRUE(app->internal()->heartbeat_controller->WaitForPendingTasks(
        kTaskTimeoutMs));
    EXPECT_TRUE(
        std::filesystem::exists(sandbox_.HeartbeatDirectory() / file_name))
        << file_name;
    heartbeat::StoredHeartbeats stored;
    heartbeat::HeartbeatFileStore store(
        // A key that sanitises to the same file name.
        std::string(file_name).substr(std::strlen("heartbeats-")),
        SystemLogger::Get());
    EXPECT_TRUE(store.Read(&stored));
    return stored;
  }

  ScopedAppSandbox sandbox_;
};

TEST_F(AppTest, SecondCreateReturnsTheFirstAppUnchanged) {
  App* first = App::Create(CompleteOptions());
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name(), kDefaultAppName);

  LogCapture log;
  AppOptions other = CompleteOptions();
  other.set_project_id("other-project");
  EXPECT_EQ(App::Create(other), first);
  EXPECT_STREQ(first->options().project_id(), "test-project");
  EXPECT_TRUE(log.Contains("ERROR: App __NIMAPP_DEFAULT already created, "
                           "options will not be applied."));
  delete first;
}

TEST_F(AppTest, MissingRequiredOptionsWithoutConfigFileGiveNull) {
  AppOptions options = CompleteOptions();
  options.set_app_id("");
  LogCapture log;
  EXPECT_EQ(App::Create(options, "incomplete"), nullptr);
  EXPECT_TRUE(log.Contains("DEBUG: Creating Nimbus App incomplete for "
                           "Nimbus C++ 12.7.0"));
  EXPECT_TRUE(log.Contains("DEBUG: Validating semaphore creation."));
  EXPECT_THAT(App::GetApps(), IsEmpty());
  EXPECT_EQ(App::Create(), nullptr);  // no default configuration either
  EXPECT_FALSE(std::filesystem::exists(sandbox_.HeartbeatDirectory()));
}

TEST_F(AppTest, MissingOptionsAreCompletedFromTheConfigFile) {
  std::ofstream(sandbox_.root() / "nimbus-services-desktop.json")
      << testing::kConfigJson;
  AppOptions options;
  options.set_api_key("AIzaCallerKey-0123456789");
  App* app = App::Create(options, "completed");
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->options().api_key(), "AIzaCallerKey-0123456789");
  EXPECT_STREQ(app->options().app_id(), "1:123:desktop:fromfile");
  EXPECT_STREQ(app->options().project_id(), "config-project");

  App* from_file = App::Create();
  ASSERT_NE(from_file, nullptr);
  EXPECT_EQ(App::GetInstance(), from_file);
  EXPECT_STREQ(from_file->options().package_name(), "com.example.cfg");
  delete from_file;
  delete app;
}

TEST_F(AppTest, DefaultInstanceGoesWithTheDefaultApp) {
  App* other = App::Create(CompleteOptions(), "other");
  EXPECT_EQ(App::GetInstance(), nullptr);
  App* default_app = App::Create(CompleteOptions());
  EXPECT_EQ(App::GetInstance(), default_app);
  EXPECT_EQ(App::GetInstance(kDefaultAppName), default_app);
  delete default_app;
  EXPECT_EQ(App::GetInstance(), nullptr);
  EXPECT_EQ(App::GetInstance("other"), other);
  delete other;
}

TEST_F(AppTest, LastAppTakesTheLibraryRegistryWithIt) {
  App* a = App::Create(CompleteOptions(), "a");
  App* b = App::Create(CompleteOptions(), "b");
  App::RegisterLibrary("wrapper", "1.0", nullptr);
  delete a;
  EXPECT_EQ(std::string(App::GetUserAgent()),
            std::string(kBuiltInUserAgent) + " wrapper/1.0");
  delete b;
  EXPECT_STREQ(App::GetUserAgent(), "");
  App* c = App::Create(CompleteOptions(), "c");
  EXPECT_STREQ(App::GetUserAgent(), kBuiltInUserAgent);
  delete c;
}

TEST_F(AppTest, CreationRecordsTodaysHeartbeatUnderTheAppKey) {
  AppOptions with_package = CompleteOptions();
  with_package.set_package_name("com.example.pkg");
  App* packaged = App::Create(with_package, "Named");
  App* bare = App::Create(CompleteOptions(), "Bare");
  std::string today = packaged->internal()->date_provider.Today();

  // Package name, ".", app name; the dots are dropped from the file name.
  heartbeat::StoredHeartbeats stored =
      StoredHeartbeatsOf(packaged, "heartbeats-comexamplepkgNamed");
  EXPECT_EQ(stored.last_date, today);
  EXPECT_THAT(stored.dates_by_agent,
              ElementsAre(Pair(kBuiltInUserAgent, ElementsAre(today))));
  stored = StoredHeartbeatsOf(bare, "heartbeats-Bare");
  EXPECT_EQ(stored.last_date, today);
  delete packaged;
  delete bare;
}

TEST_F(AppTest, ConcurrentCreationAndDeletion) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  LogCapture log;  // keeps the expected "already created" errors quiet
  std::vector<std::thread> threads;
  std::atomic<App*> shared_app{nullptr};
  std::atomic<int> mismatches{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &shared_app, &mismatches] {
      std::string own_name = "worker-" + std::to_string(t);
      for (int round = 0; round < kRounds; ++round) {
        App* own = App::Create(CompleteOptions(), own_name.c_str());
        if (own == nullptr || App::GetInstance(own_name.c_str()) != own) {
          ++mismatches;
        }
        // Every thread asks for the same name: all get one app.
        App* shared = App::Create(CompleteOptions(), "shared");
        App* expected = nullptr;
        if (!shared_app.compare_exchange_strong(expected, shared) &&
            expected != shared) {
          ++mismatches;
        }
        delete own;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_THAT(App::GetApps(), ElementsAre(shared_app.load()));
  delete shared_app.load();
  EXPECT_THAT(App::GetApps(), IsEmpty());
}

}  // namespace
}  // namespace nimbus
