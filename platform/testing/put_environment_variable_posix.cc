/*
 * Sets or removes one variable through the POSIX calls, overwriting any value already there.
 */
#include <stdlib.h>

#include "platform/testing/scoped_environment_variable.h"

namespace platform_testing {

void PutEnvironmentVariable(const std::string& name,
                            const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace platform_testing
