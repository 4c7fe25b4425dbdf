#include "heartbeat/date_provider.h"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "gtest/gtest.h"
#include "platform/testing/scoped_environment_variable.h"

namespace nimbus {
namespace heartbeat {
namespace {

std::string FormatDate(const std::tm& time) {
  char text[32];
  return std::string(text, std::strftime(text, sizeof(text), "%Y-%m-%d",
                                         &time));
}

TEST(DateProviderImplTest, GivesTheUtcDateWhateverTheLocalZone) {
  // A zone 14 hours ahead of UTC: for most of the day its local date is
  // already the next one, which must not leak into the heartbeat date. The
  // value reads the same in the POSIX and the Windows runtime's TZ format.
  std::string today;
  std::time_t before = 0, after = 0;
  {
    platform_testing::ScopedEnvironmentVariable zone("TZ", "XYZ-14");
    tzset();
    DateProviderImpl provider;
    before = std::time(nullptr);
    today = provider.Today();
    after = std::time(nullptr);
  }
  tzset();
  // The test is single-threaded: gmtime's shared buffer is safe here.
  const std::tm utc_before = *std::gmtime(&before);
  const std::tm utc_after = *std::gmtime(&after);

  EXPECT_TRUE(std::regex_match(today, std::regex(R"(\d{4}-\d{2}-\d{2})")))
      << today;
  // Either side of a midnight that passed during the call.
  EXPECT_TRUE(today == FormatDate(utc_before) || today == FormatDate(utc_after))
      << today;
}

}  // namespace
}  // namespace heartbeat
}  // namespace nimbus
