// Directory calls off Windows. The per-user local application-data folder
// is $XDG_DATA_HOME when it holds an absolute path, else ~/.local/share.
#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nimbus_app/filesystem_internal.h"

namespace nimbus {
namespace filesystem_internal {
namespace {

// HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND): what the shell reports for a
// folder that cannot be resolved.
constexpr int32_t kPathNotFound = static_cast<int32_t>(0x80070003u);

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) ==
          0 &&
      result != nullptr && result->pw_dir != nullptr &&
      result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return std::string();
}

// The data home must exist for directories to be made inside it, as the
// Windows folder always does; missing parts are made private to the user.
void CreateDataHome(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

int32_t LocalAppDataFolder(NativeString* folder) {
  folder->clear();
  std::string path;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    path = data_home;
  } else {
    const std::string home = HomeDirectory();
    if (home.empty()) return kPathNotFound;
    path = home + "/.local/share";
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  CreateDataHome(path);
  *folder = Utf8ToNative(path);
  return 0;
}

CreateDirectoryResult CreateOneDirectory(const NativeString& path) {
  const std::string utf8 = NativeToUtf8(path);
  if (utf8.empty()) return CreateDirectoryResult::kFailed;
  // Private to the user, as the per-user folders are on Windows: what the
  // app core keeps there (usage records) is the user's alone. A umask can
  // only take bits away, so no umask makes it readable by others.
  if (mkdir(utf8.c_str(), 0700) == 0) return CreateDirectoryResult::kCreated;
  return errno == EEXIST ? CreateDirectoryResult::kAlreadyExists
                         : CreateDirectoryResult::kFailed;
}

PathKind GetPathKind(const NativeString& path) {
  struct stat info;
  if (stat(NativeToUtf8(path).c_str(), &info) != 0) return PathKind::kUnknown;
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

}  // namespace filesystem_internal
}  // namespace nimbus
