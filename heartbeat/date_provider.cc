#include "heartbeat/date_provider.h"

#include <ctime>

namespace nimbus {
namespace heartbeat {

std::string DateProviderImpl::Today() const {
  std::time_t now = std::time(nullptr);
  // gmtime's static buffer is shared between threads; use the re-entrant
  // form of the platform so any thread may ask for the date.
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d", &utc);
  return std::string(text, length);
}

}  // namespace heartbeat
}  // namespace nimbus
