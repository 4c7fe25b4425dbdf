/*
 * Reads the /proc/self/exe link to find the running executable's path, and gives nothing when
 * reading fails.
 */
#include "platform/engine/executable_path.h"

#include <system_error>

namespace engine_standin {

std::optional<std::filesystem::path> RunningExecutablePath() {
  std::error_code error;
  std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace engine_standin
