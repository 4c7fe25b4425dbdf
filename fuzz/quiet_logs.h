// Fuzz targets feed invalid input on purpose. The failures it causes are
// logged, and under the default callback an assert-level message would end
// the run, so the targets drop every log message instead.
#pragma once

#include "nimbus_app/log.h"

namespace fuzz_support {

// Installs a log callback that drops every message (once per process).
inline void SilenceNimbusLogs() {
  static const bool installed = [] {
    nimbus::LogSetCallback([](nimbus::LogLevel, const char*, void*) {},
                           nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace fuzz_support
