// Where a session's recording goes: the file named by the environment
// variable VIREO_RECORD, opened the platform's way so that any path works
// (on Windows the variable is read and the file opened in UTF-16, so a
// path outside the ANSI code page works too).
//
// Any thread; the environment must not change meanwhile.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>

namespace engine_standin {

// VIREO_RECORD's value as a path; nothing when it is unset or empty.
std::optional<std::filesystem::path> RecordingPathFromEnvironment();

// Opens `path` for writing in binary mode (line ends stay "\n"), emptying
// it first. Returns null on failure, with errno set. The caller closes the
// file with std::fclose.
std::FILE* OpenFileForWriting(const std::filesystem::path& path);

}  // namespace engine_standin
