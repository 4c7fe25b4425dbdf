/*
 * Swaps one environment variable in for a scope and puts back its earlier state.
 */
#include "platform/testing/scoped_environment_variable.h"

#include <cstdlib>
#include <utility>

namespace platform_testing {

ScopedEnvironmentVariable::ScopedEnvironmentVariable(
    std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
  // The value is copied before the change, which may invalidate getenv's pointer.
  if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
  PutEnvironmentVariable(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  PutEnvironmentVariable(name_, previous_);
}

}  // namespace platform_testing
