// Directory calls on Windows: the shell's local application-data folder and
// the wide directory functions.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "nimbus_app/filesystem_internal.h"

namespace nimbus {
namespace filesystem_internal {

int32_t LocalAppDataFolder(NativeString* folder) {
  folder->clear();
  PWSTR path = nullptr;
  const HRESULT status =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
  if (SUCCEEDED(status) && path != nullptr) *folder = path;
  // The shell allocates the text also on failure; free it in every case.
  CoTaskMemFree(path);
  return static_cast<int32_t>(status);
}

CreateDirectoryResult CreateOneDirectory(const NativeString& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) {
    return CreateDirectoryResult::kCreated;
  }
  return GetLastError() == ERROR_ALREADY_EXISTS
             ? CreateDirectoryResult::kAlreadyExists
             : CreateDirectoryResult::kFailed;
}

PathKind GetPathKind(const NativeString& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kUnknown;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory
                                                      : PathKind::kOther;
}

}  // namespace filesystem_internal
}  // namespace nimbus
