/*
 * Reads VIREO_RECORD with std::getenv and opens the file with std::fopen in "wb" mode, which
 * empties an existing file or creates a new one.
 */
#include "platform/engine/recording_file.h"

#include <cstdlib>

namespace engine_standin {

std::optional<std::filesystem::path> RecordingPathFromEnvironment() {
  const char* value = std::getenv("VIREO_RECORD");
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::FILE* OpenFileForWriting(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "wb");
}

}  // namespace engine_standin
