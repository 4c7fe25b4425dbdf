/*
 * Tests the app initializer registry. Records are notified in name order, and disabled records are
 * skipped. Each notified record gets an entry in the results map, which replaces any earlier
 * content. Registering a name twice keeps the first record. The tests also check enabling by name
 * and enabling all, through the debug and warning log texts. The registry lasts for the whole
 * process, so records are function-local statics and each test uses names of its own.
 */
#include "nimbus_app/app_initializer.h"

#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nimbus_app/tests/log_capture.h"

namespace nimbus {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::LogCapture;

// The registry lives for the whole process, so the records do too, and each
// test below uses module names of its own.
std::vector<std::string> g_calls;
// A placeholder pointer that is only compared, never dereferenced, by the callbacks below.
App* const kApp = reinterpret_cast<App*>(0x1234);

InitResult CreatedA(App* app) {
  g_calls.push_back(std::string("created a ") + (app == kApp ? "app" : "?"));
  return kInitResultSuccess;
}
// Reports a failure so the test can see that the result is recorded per name.
InitResult CreatedB(App*) {
  g_calls.push_back("created b");
  return kInitResultFailedMissingDependency;
}
void DestroyedA(App*) { g_calls.push_back("destroyed a"); }
void DestroyedB(App*) { g_calls.push_back("destroyed b"); }

class AppInitializerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
};

TEST_F(AppInitializerTest, NotifiesEnabledRecordsInNameOrder) {
  // Registered after b's name is taken, yet CreatedA runs first, because notification follows name
  // order rather than registration order.
  static AppInitializer b("order.b", CreatedB, DestroyedB);
  static AppInitializer a("order.a", CreatedA, DestroyedA);
  static AppInitializer no_functions("order.c", nullptr, nullptr);
  static AppInitializer disabled("order.d", CreatedA, DestroyedA, false);
  for (AppInitializer* record : {&b, &a, &no_functions, &disabled}) {
    AppInitializer::Register(record);
  }

  // The "stale" entry must vanish, which shows the map is cleared. order.c counts as success
  // without a callback, and the disabled order.d gets no entry.
  std::map<std::string, InitResult> results = {{"stale", kInitResultSuccess}};
  AppInitializer::NotifyAllAppCreated(kApp, &results);
  EXPECT_THAT(g_calls, ElementsAre("created a app", "created b"));
  EXPECT_THAT(results,
              ElementsAre(Pair("order.a", kInitResultSuccess),
                          Pair("order.b", kInitResultFailedMissingDependency),
                          Pair("order.c", kInitResultSuccess)));

  g_calls.clear();
  // With order.a disabled, neither its created nor its destroyed callback runs.
  AppInitializer::SetEnabledByName("order.a", false);
  AppInitializer::NotifyAllAppCreated(kApp, nullptr);
  AppInitializer::NotifyAllAppDestroyed(kApp);
  EXPECT_THAT(g_calls, ElementsAre("created b", "destroyed b"));
}

TEST_F(AppInitializerTest, RegisteringANameTwiceKeepsTheFirstRecord) {
  static AppInitializer first("twice", CreatedA, nullptr);
  // Disabled on purpose: GetEnabledByName staying true shows the first record's state is kept.
  static AppInitializer second("twice", CreatedB, nullptr, false);
  LogCapture log;
  AppInitializer::Register(&first);
  AppInitializer::Register(&second);
  // The double blank before "ignoring" is part of the expected log text.
  EXPECT_THAT(log.entries(),
              ElementsAre(LogCapture::Entry{
                              kLogLevelDebug,
                              "Registered app initializer twice (enabled: 1)"},
                          LogCapture::Entry{
                              kLogLevelWarning,
                              "twice is already registered for callbacks on "
                              "app initialization,  ignoring."}));
  EXPECT_TRUE(AppInitializer::GetEnabledByName("twice"));
}

TEST_F(AppInitializerTest, EnableByNameAndAll) {
  static AppInitializer x("enable.x", nullptr, nullptr, false);
  static AppInitializer y("enable.y", nullptr, nullptr, true);
  AppInitializer::Register(&y);
  AppInitializer::Register(&x);
  LogCapture log;

  AppInitializer::SetEnabledByName("enable.x", true);
  EXPECT_TRUE(AppInitializer::GetEnabledByName("enable.x"));
  // Disabling an unknown name logs the same "failed to enable" text as enabling it.
  AppInitializer::SetEnabledByName("enable.missing", false);
  AppInitializer::SetEnabledByName("enable.missing", true);
  EXPECT_FALSE(AppInitializer::GetEnabledByName("enable.missing"));
  EXPECT_THAT(log.At(kLogLevelDebug),
              ElementsAre("Enabling app initializer enable.x",
                          "App initializer enable.missing not found, failed "
                          "to enable.",
                          "App initializer enable.missing not found, failed "
                          "to enable."));

  log.Clear();
  AppInitializer::SetEnabledAll(false);
  EXPECT_FALSE(AppInitializer::GetEnabledByName("enable.x"));
  EXPECT_FALSE(AppInitializer::GetEnabledByName("enable.y"));
  const std::vector<std::string> debug = log.At(kLogLevelDebug);
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ(debug.front(), "Disabling all app initializers");
  // Contains, because the process-wide registry also holds the records of the other tests.
  EXPECT_THAT(debug, ::testing::Contains("Disable enable.x"));
  AppInitializer::SetEnabledAll(true);
  // Re-enables y, which SetEnabledAll(false) had disabled above.
  EXPECT_TRUE(AppInitializer::GetEnabledByName("enable.y"));
}

}  // namespace
}  // namespace nimbus
