/*
 * Tests ModuleInitializer, which runs a list of init steps for an App and returns a Future: all
 * steps succeeding completes it, a step that stops the chain leaves it pending, and a null
 * argument yields an invalid future plus an assertion log. While the returned future is still
 * held, further calls do not run steps again. Each step records its call in a global vector that
 * the fixture clears, and two further tests cover the per-key future API registry and the format
 * of CreateApiIdentifier.
 */
#include "nimbus_app/module_initializer.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nimbus_app/tests/log_capture.h"

namespace nimbus {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogCapture;

// These steps never touch the app, so a fixed non-null address is enough to pass the null check.
App* const kModuleApp = reinterpret_cast<App*>(0x10);

// Steps record their call as "<name>:<context>".
std::vector<std::string> g_steps;

void Record(const char* name, void* context) {
  g_steps.push_back(std::string(name) + ":" + static_cast<const char*>(context));
}
InitResult StepOne(App*, void* context) {
  Record("one", context);
  return kInitResultSuccess;
}
InitResult StepMissing(App*, void* context) {
  Record("missing", context);
  return kInitResultFailedMissingDependency;
}
InitResult StepThree(App*, void* context) {
  Record("three", context);
  return kInitResultSuccess;
}
InitResult StepOtherFailure(App*, void* context) {
  Record("other", context);
  // Neither success nor missing dependency; the test expects it to stop the chain like the other
  // failure, but without an assertion log.
  return static_cast<InitResult>(7);
}

class ModuleInitializerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_steps.clear(); }
  // Passed to every step as void*; Record reads it as a C string, so it must keep its terminating
  // NUL.
  char context_[4] = "ctx";
};

TEST_F(ModuleInitializerTest, AllStepsSucceedCompletesOnce) {
  LogCapture log;
  ModuleInitializer initializer;
  EXPECT_EQ(initializer.InitializeLastResult().status(),
            kFutureStatusInvalid);
  const ModuleInitializer::InitializerFn steps[] = {StepOne, StepThree};
  Future future = initializer.Initialize(kModuleApp, context_, steps, 2);
  EXPECT_EQ(future.status(), kFutureStatusComplete);
  EXPECT_EQ(future.error(), 0);
  EXPECT_EQ(future.error_message(), "");
  EXPECT_THAT(g_steps, ElementsAre("one:ctx", "three:ctx"));

  // While the result is alive nothing runs again.
  Future again = initializer.Initialize(kModuleApp, context_, StepOne);
  EXPECT_EQ(again.status(), kFutureStatusComplete);
  // The same id shows that the earlier result was handed back rather than a new one started.
  EXPECT_EQ(again.id(), future.id());
  EXPECT_EQ(g_steps.size(), 2u);
  EXPECT_THAT(log.entries(), IsEmpty());
}

TEST_F(ModuleInitializerTest, StoppedChainLeavesTheFuturePending) {
  const struct {
    const char* name;
    ModuleInitializer::InitializerFn second;
    std::vector<std::string> asserts;
  } cases[] = {
      {"missing dependency", StepMissing,
       {"init_result != kInitResultFailedMissingDependency"}},
      {"other failure", StepOtherFailure, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_steps.clear();
    LogCapture log;
    ModuleInitializer initializer;
    const ModuleInitializer::InitializerFn steps[] = {StepOne, c.second,
                                                      StepThree};
    Future future = initializer.Initialize(kModuleApp, context_, steps, 3);
    EXPECT_EQ(future.status(), kFutureStatusPending);
    ASSERT_EQ(g_steps.size(), 2u);
    EXPECT_EQ(g_steps[0], "one:ctx");
    // Only the missing-dependency result logs an assertion; the other failure stops silently.
    EXPECT_EQ(log.At(kLogLevelAssert), c.asserts);
    // The pending result keeps a second call from running the chain again.
    initializer.Initialize(kModuleApp, context_, StepThree);
    EXPECT_EQ(g_steps.size(), 2u);
  }
}

TEST_F(ModuleInitializerTest, NullArgumentsAreFailedAssertions) {
  LogCapture log;
  ModuleInitializer initializer;
  EXPECT_EQ(initializer.Initialize(nullptr, context_, StepOne).status(),
            kFutureStatusInvalid);
  EXPECT_EQ(initializer.Initialize(kModuleApp, context_, nullptr).status(),
            kFutureStatusInvalid);
  EXPECT_EQ(initializer.Initialize(kModuleApp, context_, nullptr, 3).status(),
            kFutureStatusInvalid);
  EXPECT_THAT(g_steps, IsEmpty());
  EXPECT_THAT(log.At(kLogLevelAssert),
              ElementsAre("app != nullptr", "init_fn != nullptr",
                          "init_fns != nullptr"));
}

// The registry is keyed by pointer: the same key returns the same object whatever the second
// argument, a second cleanup of a key is ignored, and after cleanup a new object starts with no
// futures.
TEST(ModuleFutureApiTest, OneApiPerKeyUntilCleanedUp) {
  int module_a = 0, module_b = 0;
  ReferenceCountedFutureImpl* a = GetModuleFutureApi(&module_a, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetModuleFutureApi(&module_a, 5), a);
  EXPECT_NE(GetModuleFutureApi(&module_b, 1), a);
  CleanupModuleFutureApi(&module_a);
  CleanupModuleFutureApi(&module_a);  // Unknown now: ignored.
  CleanupModuleFutureApi(&module_b);
  ReferenceCountedFutureImpl* fresh = GetModuleFutureApi(&module_a, 1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->LatestFuture(1).status(), kFutureStatusInvalid);
  CleanupModuleFutureApi(&module_a);
}

// The identifier is the name, then the handle as 0x with 16 hex digits, an underscore, and a
// per-process counter that rises by one on each call.
TEST(CreateApiIdentifierTest, FormatsAndCounts) {
  void* handle = reinterpret_cast<void*>(0xABCDEF12);
  const std::string first = CreateApiIdentifier("Auth", handle);
  const std::string second = CreateApiIdentifier("Auth", handle);
  // This is the process's first identifier.
  EXPECT_EQ(first, "Auth0x00000000abcdef12_0");
  EXPECT_EQ(second, "Auth0x00000000abcdef12_1");
}

}  // namespace
}  // namespace nimbus
