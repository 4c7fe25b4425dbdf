/*
 * Checks that TranscriptRequested reads VIREO_TRANSCRIPT and answers true only when it holds a
 * value other than unset, empty or "0".
 */
#include "embedding/channel_transcript.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/testing/scoped_environment_variable.h"

namespace vireo {
namespace {

TEST(ChannelTranscript, RequestedOnlyByAValueOtherThanEmptyOrZero) {
  const struct {
    const char* what;
    std::optional<std::string> value;
    bool requested;
  } cases[] = {
      {"unset", std::nullopt, false},
      {"empty", "", false},
      {"0", "0", false},
      {"1", "1", true},
  };
  // SCOPED_TRACE tags any failure with the case name, and each case sets the variable only for its
  // own pass of the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform_testing::ScopedEnvironmentVariable transcript("VIREO_TRANSCRIPT",
                                                           c.value);
    EXPECT_EQ(TranscriptRequested(), c.requested);
  }
}

}  // namespace
}  // namespace vireo
