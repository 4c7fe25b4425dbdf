// The title bar plugin's scenario played through a real message loop on
// this platform (the stand-ins on Linux, real windows on Windows), and its
// recording replayed.
#include "platform/plugins/title_bar_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plugins/scenario_session.h"
#include "platform/plugins/title_bar_session_text.h"
#include "platform/testing/scoped_environment_variable.h"
#include "platform/testing/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// One played session: its outcome and, in order, the transcript lines the script side printed.
struct Played {
  plugin_session::SessionOutcome outcome;
  std::vector<std::string> script_lines;  // the transcript's [script] lines
};

// Plays `scenario` with only the title bar plugin registered, the transcript on and stdout
// captured for the whole session, and keeps the lines starting with "[script] ".
Played Play(const fs::path& scenario) {
  platform_testing::ScopedEnvironmentVariable transcript("VIREO_TRANSCRIPT",
                                                         "1");
  testing::internal::CaptureStdout();
  Played played;
  // The scenario path goes in as the --scenario entrypoint argument, as UTF-8 text.
  played.outcome = plugin_session::RunScenarioSession(
      {"--scenario=" + platform_testing::Utf8PathText(scenario)},
      [](VireoDesktopEngineRef engine) {
        TitleBarPluginRegisterWithRegistrar(
            VireoDesktopEngineGetPluginRegistrar(engine, kTitleBarPluginName));
      },
      std::chrono::seconds(20));
  std::istringstream out(testing::internal::GetCapturedStdout());
  for (std::string line; std::getline(out, line);) {
    // A trailing \r is dropped so that lines written with \r\n compare like those written with \n.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // rfind from position 0 can only match at the start, so this is a prefix test.
    if (line.rfind("[script] ", 0) == 0) played.script_lines.push_back(line);
  }
  return played;
}

// A clean session started, was closed by the scenario itself before the limit, ran every step and
// failed no expectation.
void ExpectCleanSession(const Played& played) {
  const plugin_session::SessionOutcome& outcome = played.outcome;
  ASSERT_TRUE(outcome.started);
  EXPECT_FALSE(outcome.timed_out);
  // Compared with an empty vector so that a failure prints the failed expectations themselves.
  EXPECT_EQ(outcome.results.failed_expectations, std::vector<std::string>{});
  EXPECT_EQ(outcome.results.steps_run, outcome.results.steps_total);
  EXPECT_TRUE(outcome.results.close_posted);
}

class TitleBarPluginTest : public testing::Test {
 protected:
  // Written in binary mode so the text reaches the file byte for byte, with no newline
  // translation.
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = directory_.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A fixture member, so each test gets one of its own.
  platform_testing::TemporaryDirectory directory_{"title_bar"};
};

TEST_F(TitleBarPluginTest, ScenarioMeetsEveryExpectation) {
  // The listen with limit 3 first gets an empty_title error event for the empty starting title,
  // and that event does not count towards the limit. The stream then carries Tavrin, Two and the
  // third title and ends after that third event. A refused title sends no stream event. After the
  // final cancel, the title Four reaches no stream, hence the closing no-message line.
  const Played played =
      Play(Write("title_bar_session.txt", title_bar_test::kScenarioText));
  // Each setTitle shows the plugin invoking titleChanged on the script side (<=) and that side's
  // answer (=>) before the call's own answer (<-). A success or not-implemented answer lets the
  // title change. The not_now error turns into a title_refused error carrying its details, and the
  // getTitle after it still returns Tavrin.
  ExpectCleanSession(played);
  // Method calls and their answers decoded, with the method's name; events
  // and the host's calls as the script side takes them.
  EXPECT_EQ(
      played.script_lines,
      (std::vector<std::string>{
          "[script] playing title_bar_session.txt (33 steps)",
          "[script] -> plugin_standin/title_bar.getTitle null",
          "[script] <- plugin_standin/title_bar success \"\"",
          "[script] -> plugin_standin/title_bar/titles.listen {\"limit\": 3}",
          "[script] <= plugin_standin/title_bar/titles error event "
          "\"empty_title\" \"the title is empty\" null",
          "[script] <- plugin_standin/title_bar/titles success null",
          "[script] -> plugin_standin/title_bar.setTitle {\"title\": "
          "\"Tavrin\"}",
          "[script] <= plugin_standin/title_bar.titleChanged {\"title\": "
          "\"Tavrin\"}",
          "[script] => plugin_standin/title_bar success null",
          "[script] <= plugin_standin/title_bar/titles event \"Tavrin\"",
          "[script] <- plugin_standin/title_bar success \"Tavrin\"",
          "[script] -> plugin_standin/title_bar.setTitle {\"title\": "
          "\"Refused\"}",
          "[script] <= plugin_standin/title_bar.titleChanged {\"title\": "
          "\"Refused\"}",
          "[script] => plugin_standin/title_bar error \"not_now\" \"the script "
          "side is busy\" {\"retry\": true}",
          "[script] <- plugin_standin/title_bar error \"title_refused\" "
          "\"not_now\" {\"retry\": true}",
          "[script] -> plugin_standin/title_bar.getTitle null",
          "[script] <- plugin_standin/title_bar success \"Tavrin\"",
          "[script] -> plugin_standin/title_bar.setTitle {\"title\": \"Two\"}",
          "[script] <= plugin_standin/title_bar.titleChanged {\"title\": "
          "\"Two\"}",
          "[script] => plugin_standin/title_bar not implemented",
          "[script] <= plugin_standin/title_bar/titles event \"Two\"",
          "[script] <- plugin_standin/title_bar success \"Two\"",
          "[script] -> plugin_standin/title_bar.setTitle {\"title\": \"Three "
          "\xF0\x9F\x90\xA6\"}",
          "[script] <= plugin_standin/title_bar.titleChanged {\"title\": "
          "\"Three \xF0\x9F\x90\xA6\"}",
          "[script] => plugin_standin/title_bar success true",
          "[script] <= plugin_standin/title_bar/titles event \"Three "
          "\xF0\x9F\x90\xA6\"",
          "[script] <= plugin_standin/title_bar/titles end of stream",
          "[script] <- plugin_standin/title_bar success \"Three "
          "\xF0\x9F\x90\xA6\"",
          "[script] -> plugin_standin/title_bar.setTitle {\"name\": 5}",
          "[script] <- plugin_standin/title_bar error \"bad_args\" \"setTitle "
          "takes {\\\"title\\\": <text>}\" {\"name\": 5}",
          "[script] -> plugin_standin/title_bar.minimize null",
          "[script] <- plugin_standin/title_bar not implemented",
          "[script] -> plugin_standin/title_bar.maximize null",
          "[script] <- plugin_standin/title_bar not implemented",
          "[script] -> plugin_standin/title_bar/titles.listen {\"limit\": 0}",
          "[script] <- plugin_standin/title_bar/titles error \"bad_args\" "
          "\"listen takes null or {\\\"limit\\\": <count from 1>}\" "
          "{\"limit\": 0}",
          "[script] -> plugin_standin/title_bar/titles.cancel null",
          "[script] <- plugin_standin/title_bar/titles error "
          "\"no_active_stream\" \"No stream to cancel on channel "
          "plugin_standin/title_bar/titles\" null",
          "[script] -> plugin_standin/title_bar/titles.listen null",
          "[script] <= plugin_standin/title_bar/titles event \"Three "
          "\xF0\x9F\x90\xA6\"",
          "[script] <- plugin_standin/title_bar/titles success null",
          "[script] -> plugin_standin/title_bar/titles.cancel null",
          "[script] <- plugin_standin/title_bar/titles success null",
          "[script] -> plugin_standin/title_bar.setTitle {\"title\": \"Four\"}",
          "[script] <= plugin_standin/title_bar.titleChanged {\"title\": "
          "\"Four\"}",
          "[script] => plugin_standin/title_bar success null",
          "[script] <- plugin_standin/title_bar success \"Four\"",
          "[script] no message on plugin_standin/title_bar/titles",
          "[script] close",
          "[script] scenario finished: 33 steps, 0 failed expectations",
      }));
}

// A recorded session holds the method steps as they happened and replays
// with the same lines.
TEST_F(TitleBarPluginTest, RecordingReplaysTheSameSession) {
  // The recording lands in the test's own directory, where VIREO_RECORD points it.
  const fs::path recording = directory_.path() / "recording.txt";
  Played recorded;
  {
    // VIREO_RECORD is set only around the first play, so the replay below does not record over the
    // file it reads.
    platform_testing::ScopedEnvironmentVariable record(
        "VIREO_RECORD", platform_testing::Utf8PathText(recording));
    recorded =
        Play(Write("title_bar_session.txt", title_bar_test::kScenarioText));
  }
  ExpectCleanSession(recorded);
  std::ifstream in(recording, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Each step is looked for as one piece of text, so its lines must appear in the recording
  // together and in this order.
  for (const char* step : {
           "listen plugin_standin/title_bar/titles {\"limit\": 3}\n"
           "expect error event \"empty_title\" \"the title is empty\" null\n"
           "expect success null\n",
           "invoke plugin_standin/title_bar setTitle {\"title\": \"Two\"}\n"
           "expect invoke plugin_standin/title_bar titleChanged "
           "{\"title\": \"Two\"}\n"
           "answer not implemented\n"
           "expect event \"Two\"\n"
           "expect success \"Two\"\n",
           "expect end of stream\n",
           "cancel plugin_standin/title_bar/titles\n"
           "expect success null\n",
       }) {
    EXPECT_NE(text.str().find(step), std::string::npos) << step;
  }

  // The recording itself is played as the scenario.
  const Played replayed = Play(recording);
  ExpectCleanSession(replayed);
  ASSERT_EQ(replayed.script_lines.size(), recorded.script_lines.size());
  // Only the first line differs, as it names the file played; the step count stays 33.
  EXPECT_EQ(replayed.script_lines.front(),
            "[script] playing recording.txt (33 steps)");
  // Every other line, events and answers included, must match the first play exactly.
  EXPECT_EQ(std::vector<std::string>(replayed.script_lines.begin() + 1,
                                     replayed.script_lines.end()),
            std::vector<std::string>(recorded.script_lines.begin() + 1,
                                     recorded.script_lines.end()));
}

}  // namespace
