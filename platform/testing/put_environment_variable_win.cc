#include <stdlib.h>

#include "platform/testing/scoped_environment_variable.h"

namespace platform_testing {

void PutEnvironmentVariable(const std::string& name,
                            const std::optional<std::string>& value) {
  // The C runtime's copy is what getenv reads; an empty value removes the
  // variable there.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace platform_testing
