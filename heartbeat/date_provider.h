// Dates that stamp heartbeats.
//
// A date is the UTC calendar day as "YYYY-MM-DD" (four-digit year, two-digit
// month and day, zero-padded), so comparing two dates byte by byte orders
// them in time; the heartbeat controller relies on that.
//
// DateProvider is the seam through which the controller learns the date;
// tests hand it a provider of their own to move between days without
// waiting. DateProviderImpl reads the system clock and may be called from
// any thread.
#pragma once

#include <string>

namespace nimbus {
namespace heartbeat {

// Deliberately has no virtual destructor: providers are embedded in their
// owner (the app's internal data) and never deleted through this type.
class DateProvider {
 public:
  // Today's date as "YYYY-MM-DD".
  virtual std::string Today() const = 0;

 protected:
  DateProvider() = default;
  ~DateProvider() = default;
};

// Today's UTC date from the system clock.
class DateProviderImpl : public DateProvider {
 public:
  DateProviderImpl() = default;
  ~DateProviderImpl() = default;

  std::string Today() const override;
};

}  // namespace heartbeat
}  // namespace nimbus
