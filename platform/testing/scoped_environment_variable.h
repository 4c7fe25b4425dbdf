// Sets one environment variable of this process for a scope and restores
// what it was (its value, or its absence) afterwards. For tests; not
// thread-safe, like the environment itself.
#pragma once

#include <optional>
#include <string>

namespace platform_testing {

class ScopedEnvironmentVariable {
 public:
  // Sets `name` to `value`; an empty optional removes it for the scope.
  ScopedEnvironmentVariable(std::string name, std::optional<std::string> value);
  ~ScopedEnvironmentVariable();

  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) =
      delete;

 private:
  const std::string name_;
  std::optional<std::string> previous_;
};

// The platform's own setter: sets the variable, or removes it when `value`
// is empty.
void PutEnvironmentVariable(const std::string& name,
                            const std::optional<std::string>& value);

}  // namespace platform_testing
