// Internals of filesystem.cc shared with its platform files and tests: the
// code-page conversion primitives and the per-platform directory calls.
//
// The primitives follow the Windows code-page conversion contract (UTF-8
// code page, flags 0): with a capacity of 0 they return the needed size,
// otherwise they write at most `capacity` units and return how many; on
// failure they return 0 and store a Windows error code in *last_error.
// Malformed input is never a failure: it becomes U+FFFD.
#pragma once

#include <cstdint>

#include "nimbus_app/filesystem.h"

namespace nimbus {
namespace filesystem_internal {

// Windows error codes the primitives report.
inline constexpr unsigned kErrorInvalidParameter = 87;
inline constexpr unsigned kErrorInsufficientBuffer = 122;

typedef int (*Utf8ToUtf16Fn)(const char* source, int source_length,
                             NativeChar* destination, int capacity,
                             unsigned* last_error);
typedef int (*Utf16ToUtf8Fn)(const NativeChar* source, int source_length,
                             char* destination, int capacity,
                             unsigned* last_error);

int Utf8ToUtf16(const char* source, int source_length, NativeChar* destination,
                int capacity, unsigned* last_error);
int Utf16ToUtf8(const NativeChar* source, int source_length, char* destination,
                int capacity, unsigned* last_error);

// Decodes strictly: returns false at the first malformed sequence.
bool Utf8ToUtf16Strict(const char* source, size_t source_length,
                       NativeString* out);

// The primitives NativeToUtf8 and Utf8ToNative call. Tests swap them to
// reach the failure paths that well-formed calls never take.
struct ConversionFunctions {
  Utf8ToUtf16Fn utf8_to_utf16;
  Utf16ToUtf8Fn utf16_to_utf8;
};
// Installs `functions` and returns the previous ones. Not thread-safe: for
// single-threaded tests only.
ConversionFunctions SetConversionFunctions(ConversionFunctions functions);
ConversionFunctions GetConversionFunctions();

// Per platform (filesystem_win.cc / filesystem_posix.cc).

// Writes the per-user local application-data folder to *folder and returns
// 0, or returns a negative status (a Windows HRESULT) when it is unknown.
int32_t LocalAppDataFolder(NativeString* folder);

enum class CreateDirectoryResult { kCreated, kAlreadyExists, kFailed };
CreateDirectoryResult CreateOneDirectory(const NativeString& path);

enum class PathKind { kUnknown, kDirectory, kOther };
// What is at `path`; kUnknown when it cannot be examined.
PathKind GetPathKind(const NativeString& path);

}  // namespace filesystem_internal
}  // namespace nimbus
