// Where the running executable lives, for finding the assets beside it.
#pragma once

#include <filesystem>
#include <optional>

namespace engine_standin {

// The running executable's full path; nothing when the system cannot say.
std::optional<std::filesystem::path> RunningExecutablePath();

}  // namespace engine_standin
