// The recording file on both platforms: any path (on Windows one outside
// the ANSI code page too), what is in the file at each point, and the
// variable that asks for it.

#include "platform/engine/scenario_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/engine/recording_file.h"
#include "platform/testing/scoped_environment_variable.h"

namespace engine_standin {
namespace {

namespace fs = std::filesystem;

class ScenarioRecorderTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           fs::path(u8"scenario_recorder_test_\u00e9\u4e2d");
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(ScenarioRecorderTest, WritesFinishedStepsAsTheyCome) {
  const fs::path path = dir_ / fs::path(u8"r\u00e9cit \U0001F426.txt");
  std::string error;
  std::unique_ptr<ScenarioRecorder> recorder =
      ScenarioRecorder::Open(path, "played.txt", &error);
  ASSERT_NE(recorder, nullptr) << error;
  const std::string header = Read(path);
  EXPECT_EQ(header.rfind("# A recorded session of played.txt:", 0), 0u);
  EXPECT_EQ(header.substr(header.size() - 2), "\n\n");

  recorder->Write("call a 1\nexpect reply 1\n");
  EXPECT_EQ(Read(path), header + "call a 1\nexpect reply 1\n");

  // A call and what runs while it waits land together with its answer.
  recorder->BeginCall("call b 2\n");
  recorder->Write("expect message m 3\n");
  recorder->Write("reply null\n");
  EXPECT_TRUE(recorder->call_open());
  EXPECT_EQ(Read(path), header + "call a 1\nexpect reply 1\n");
  recorder->EndCall("expect reply 2\n");
  const std::string finished = header +
                               "call a 1\nexpect reply 1\n"
                               "call b 2\nexpect message m 3\nreply null\n"
                               "expect reply 2\n";
  EXPECT_EQ(Read(path), finished);

  // One never answered is kept as comments: a replay would wait forever.
  recorder->BeginCall("call c 4\n");
  recorder->Comment("a note");
  recorder->AbandonCall();
  recorder->Write("close\n");
  recorder.reset();
  EXPECT_EQ(Read(path), finished +
                            "# This call got no answer before the end:\n"
                            "#   call c 4\n"
                            "#   # a note\n"
                            "close\n");
}

TEST_F(ScenarioRecorderTest, UnansweredCallsLastLineIsShownWhole) {
  // Also without its newline: the last line is whole and ends the comment,
  // so the step after it is a step again, not the comment's tail.
  struct Case {
    const char* call;
    const char* held;  // written while the call waited
    const char* comment;
  } cases[] = {
      {"call c [1, 2]", "", "#   call c [1, 2]\n"},
      {"call c [1, 2]\n", "reply \"last\"",
       "#   call c [1, 2]\n#   reply \"last\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const fs::path path = dir_ / "r.txt";
    std::string error;
    auto recorder = ScenarioRecorder::Open(path, "s.txt", &error);
    ASSERT_NE(recorder, nullptr) << error;
    const std::string header = Read(path);
    recorder->BeginCall(c.call);
    recorder->Write(c.held);
    recorder->AbandonCall();
    recorder->Write("close\n");
    recorder.reset();
    EXPECT_EQ(Read(path), header +
                              "# This call got no answer before the end:\n" +
                              c.comment + "close\n");
  }
}

TEST_F(ScenarioRecorderTest, OpenFailsWithTheReason) {
  std::string error;
  EXPECT_EQ(ScenarioRecorder::Open(dir_ / "absent" / "r.txt", "s", &error),
            nullptr);
  EXPECT_FALSE(error.empty());
}

TEST_F(ScenarioRecorderTest, OnlyASetVariableAsksForARecording) {
  {
    platform_testing::ScopedEnvironmentVariable unset("VIREO_RECORD",
                                                      std::nullopt);
    EXPECT_FALSE(RecordingPathFromEnvironment().has_value());
  }
  {
    platform_testing::ScopedEnvironmentVariable empty("VIREO_RECORD", "");
    EXPECT_FALSE(RecordingPathFromEnvironment().has_value());
  }
  platform_testing::ScopedEnvironmentVariable set("VIREO_RECORD",
                                                  "some dir/session.txt");
  EXPECT_EQ(RecordingPathFromEnvironment(), fs::path("some dir/session.txt"));
}

}  // namespace
}  // namespace engine_standin
