// What the engine's view shows of a session, and how long replies are cut.

#include "platform/engine/session_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine_standin::SessionStatus;
using engine_standin::ShortenedText;

TEST(SessionStatus, FollowsTheSessionFromStartToFinish) {
  SessionStatus status("default_scenario.txt", 27);
  EXPECT_EQ(status.Lines(),
            (std::vector<std::string>{"default_scenario.txt", "step 0 of 27",
                                      "no call answered yet",
                                      "failed expectations: 0"}));

  status.StepStarted(12);
  status.CallAnswered("nimbus:NimbusCoreHostApi.initializeApp",
                      "[\"app_name_arg unexpectedly null.\", null, null]",
                      true);
  status.SetFailedExpectations(1);
  EXPECT_EQ(status.Lines(),
            (std::vector<std::string>{
                "default_scenario.txt", "step 12 of 27",
                "last call: nimbus:NimbusCoreHostApi.initializeApp",
                "error: [\"app_name_arg unexpectedly null.\", null, null]",
                "failed expectations: 1"}));

  // A later success replaces the error; the count stays.
  status.StepStarted(27);
  status.CallAnswered("plugin_standin/WindowManagerPlugin",
                      "[\"WindowManagerPlugin\", 60]", false);
  status.Finish();
  EXPECT_EQ(
      status.Lines(),
      (std::vector<std::string>{
          "default_scenario.txt", "finished, step 27 of 27",
          "last call: plugin_standin/WindowManagerPlugin",
          "reply: [\"WindowManagerPlugin\", 60]", "failed expectations: 1"}));
}

TEST(SessionStatus, LongRepliesAreCutToFitTheView) {
  const std::string reply(200, 'x');
  SessionStatus status("s.txt", 1);
  status.CallAnswered("echo", reply, false);
  const std::string shown = status.Lines()[3];
  EXPECT_EQ(shown, "reply: " +
                       ShortenedText(reply, engine_standin::kStatusReplyChars));
  EXPECT_EQ(shown.size(), 7 + engine_standin::kStatusReplyChars);
}

TEST(ShortenedText, CutsWholeCharactersAtTheLimit) {
  // "é" is two bytes, "🐦" four: the limit counts characters, and a cut
  // never leaves part of one.
  const struct {
    std::string text;
    std::size_t chars;
    std::string shown;
  } cases[] = {
      {"", 5, ""},
      {"abcde", 5, "abcde"},   // at the limit: kept whole
      {"abcdef", 5, "ab..."},  // one past it: cut
      {"ééééé", 5, "ééééé"},   // ten bytes, five characters
      {"éééééé", 5, "éé..."},
      {"a🐦🐦🐦🐦🐦", 5, "a🐦..."},
      {"🐦🐦🐦🐦🐦", 5, "🐦🐦🐦🐦🐦"},
      {"abcd", 3, "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortenedText(c.text, c.chars), c.shown)
        << "text \"" << c.text << "\", " << c.chars << " characters";
  }
}

}  // namespace
