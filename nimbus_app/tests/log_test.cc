/*
 * Exercises the process-wide logging functions through a fixture that installs a capturing
 * callback at info level and restores the default callback afterwards, so every test starts from
 * the same global state. Cases cover level filtering, the cut on delivered messages, swapping the
 * callback, logging from inside a callback, the default callback's standard-output and debugger
 * text, assertion logging, and a Logger chained to SystemLogger.
 */
#include "nimbus_app/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "nimbus_app/assert.h"
#include "nimbus_app/logger.h"
#include "nimbus_app/tests/debug_output_capture.h"

namespace nimbus {
namespace {

using Captured = std::vector<std::pair<LogLevel, std::string>>;

// Appends each delivered level and message to the Captured vector passed as user data.
void CaptureCallback(LogLevel level, const char* message, void* data) {
  static_cast<Captured*>(data)->emplace_back(level, message);
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSetLevel(kLogLevelInfo);
    LogSetCallback(CaptureCallback, &captured_);
  }
  void TearDown() override {
    // A null callback selects DefaultLogCallback, so later tests outside the fixture do not write
    // into this fixture's destroyed captured_.
    LogSetCallback(nullptr, nullptr);
    LogSetLevel(kLogLevelInfo);
  }

  Captured captured_;
  testing::DebugOutputCapture debugger_;
};

TEST_F(LogTest, InfoLevelFiltersDebugAndPassesTheRest) {
  LogDebug("hidden %d", 1);
  LogInfo("shown %d", 2);
  LogWarning("w");
  LogError("e");
  LogMessage(kLogLevelVerbose, "hidden too");
  EXPECT_EQ(captured_, (Captured{{kLogLevelInfo, "shown 2"},
                                 {kLogLevelWarning, "w"},
                                 {kLogLevelError, "e"}}));
}

TEST_F(LogTest, LongMessagesAreCutTo510Characters) {
  const std::string long_text(600, 'x');
  LogInfo("%s", long_text.c_str());
  ASSERT_EQ(captured_.size(), 1u);
  EXPECT_EQ(captured_[0].second, long_text.substr(0, 510));
}

// The data pointer is kept even when the callback is null, and LogGetCallback returns it alongside
// the default callback.
TEST_F(LogTest, NullCallbackRestoresDefaultAndKeepsData) {
  int marker = 0;
  LogSetCallback(nullptr, &marker);
  void* data = nullptr;
  EXPECT_EQ(LogGetCallback(&data), DefaultLogCallback);
  EXPECT_EQ(data, &marker);
}

// A null data slot is reported as an assertion naming callback_data, yet the current callback is
// still returned.
TEST_F(LogTest, GetCallbackWithNullSlotIsAnAssertion) {
  EXPECT_EQ(LogGetCallback(nullptr), CaptureCallback);
  EXPECT_EQ(captured_, (Captured{{kLogLevelAssert, "callback_data"}}));
}

TEST_F(LogTest, CallbackMayLogAgainOnTheSameThread) {
  // Static, because the lambda must be captureless to convert to a function pointer and so cannot
  // capture captured_.
  static Captured* sink;
  sink = &captured_;
  LogSetCallback(
      [](LogLevel level, const char* message, void*) {
        sink->emplace_back(level, message);
        // Logging again from inside the callback on the same thread is delivered after the outer
        // message rather than blocking or being dropped.
        if (level == kLogLevelError) LogInfo("nested");
      },
      nullptr);
  LogError("outer");
  EXPECT_EQ(captured_, (Captured{{kLogLevelError, "outer"},
                                 {kLogLevelInfo, "nested"}}));
}

TEST_F(LogTest, DefaultCallbackWritesStdoutLineAndDebuggerString) {
  LogSetCallback(nullptr, nullptr);
  ::testing::internal::CaptureStdout();
  LogWarning("disk %s", "full");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "WARNING: disk full\n");
  EXPECT_EQ(debugger_.Take(), std::vector<std::string>{"WARNING: disk full"});
}

// Standard output gets all 2000 characters; only the debugger copy is cut, to the 7-character
// prefix plus 1015 characters of text.
TEST_F(LogTest, DebuggerStringIsCutToItsBuffer) {
  const std::string long_text(2000, 'y');
  // LogToPlatform takes a va_list, so this variadic lambda packs its arguments first.
  auto to_platform = [](const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogToPlatform(kLogLevelError, format, args);
    va_end(args);
  };
  ::testing::internal::CaptureStdout();
  to_platform("%s", long_text.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ERROR: " + long_text + "\n");
  const auto debugger = debugger_.Take();
  ASSERT_EQ(debugger.size(), 1u);
  // 1024-byte buffer: the prefix and the text take at most 1022 characters.
  EXPECT_EQ(debugger[0], "ERROR: " + std::string(1022 - 7, 'y'));
}

// Runs outside the fixture, so the default callback is chosen explicitly; with it an assertion
// prints its line and ends the process.
TEST(LogDeathTest, AssertWithDefaultCallbackPrintsAndAborts) {
  testing::DebugOutputCapture debugger;
  LogSetCallback(nullptr, nullptr);
  // The death-test matcher reads standard error, so the child points its
  // standard output there before asserting.
  EXPECT_DEATH(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        LogAssert("%s", "app != nullptr");
      },
      "^ASSERT: app != nullptr\n$");
  EXPECT_EQ(debugger.Take().size(), 0u);  // child only
}

TEST(LogDeathTest, AssertMacrosReportTheConditionText) {
  Captured captured;
  LogSetCallback(CaptureCallback, &captured);
  auto plain = [](int* app) -> bool {
    NIMBUS_ASSERT_RETURN(false, app != nullptr);
    return true;
  };
  auto explained = [](bool parse_schema_ok) -> bool {
    // On failure this logs the condition text at error level, then the formatted message at assert
    // level; a true condition logs nothing.
    NIMBUS_ASSERT_MESSAGE_RETURN(false, parse_schema_ok, "schema %s", "bad");
    return true;
  };
  EXPECT_FALSE(plain(nullptr));
  EXPECT_FALSE(explained(false));
  EXPECT_TRUE(explained(true));
  // captured is local, so the default callback goes back before the check and before the vector
  // can go out of scope.
  LogSetCallback(nullptr, nullptr);
  EXPECT_EQ(captured, (Captured{{kLogLevelAssert, "app != nullptr"},
                                {kLogLevelError, "parse_schema_ok"},
                                {kLogLevelAssert, "schema bad"}}));
}

// A message on app_logger must pass its own level and the global SystemLogger level; either one
// can drop it.
TEST_F(LogTest, LoggerChainAppliesBothFilters) {
  Logger app_logger(&SystemLogger::Get());
  LogSetLevel(kLogLevelVerbose);
  app_logger.SetLogLevel(kLogLevelError);
  app_logger.LogWarning("dropped by the app logger");
  app_logger.LogError("passes");

  app_logger.SetLogLevel(kLogLevelVerbose);
  SystemLogger::Get().SetLogLevel(kLogLevelInfo);
  app_logger.LogDebug("dropped by the global level");
  app_logger.LogInfo("passes too");

  SystemLogger::Get().SetLogLevel(kLogLevelDebug);
  EXPECT_EQ(LogGetLevel(), kLogLevelDebug);
  LogDebug("free function sees the new level");

  EXPECT_EQ(captured_,
            (Captured{{kLogLevelError, "passes"},
                      {kLogLevelInfo, "passes too"},
                      {kLogLevelDebug, "free function sees the new level"}}));
}

}  // namespace
}  // namespace nimbus
