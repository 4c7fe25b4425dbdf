#include "heartbeat/date_provider.h"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "gtest/gtest.h"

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
  // already the next one, which must not leak into the heartbeat date.
  const char* previous = std::getenv("TZ");
  std::string saved = previous ? previous : "";
  setenv("TZ", "<+14>-14", 1);
  tzset();

  DateProviderImpl provider;
  std::time_t before = std::time(nullptr);
  std::string today = provider.Today();
  std::time_t after = std::time(nullptr);
  std::tm utc_before{}, utc_after{};
  gmtime_r(&before, &utc_before);
  gmtime_r(&after, &utc_after);

  if (previous) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  EXPECT_TRUE(std::regex_match(today, std::regex(R"(\d{4}-\d{2}-\d{2})")))
      << today;
  // Either side of a midnight that passed during the call.
  EXPECT_TRUE(today == FormatDate(utc_before) || today == FormatDate(utc_after))
      << today;
}

}  // namespace
}  // namespace heartbeat
}  // namespace nimbus
