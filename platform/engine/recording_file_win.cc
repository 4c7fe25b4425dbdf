#include "platform/engine/recording_file.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace engine_standin {

// The C runtime's wide environment and file functions: the narrow ones
// would pass the path through the ANSI code page.
std::optional<std::filesystem::path> RecordingPathFromEnvironment() {
  const wchar_t* value = _wgetenv(L"VIREO_RECORD");
  if (value == nullptr || value[0] == L'\0') return std::nullopt;
  return std::filesystem::path(std::wstring(value));
}

std::FILE* OpenFileForWriting(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"wb");
}

}  // namespace engine_standin
