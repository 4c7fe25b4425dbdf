// The per-user data folder on Windows: the shell's local application-data
// folder, whatever the environment says.
#ifndef NOMINMAX  // the standard library may have defined it
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "gtest/gtest.h"
#include "nimbus_app/filesystem.h"
#include "platform/testing/scoped_environment_variable.h"

namespace nimbus {
namespace {

std::wstring ShellLocalAppData() {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr,
                                     &path))) {
    folder = path;
  }
  CoTaskMemFree(path);
  return folder;
}

TEST(AppDataDirWinTest, IsUnderTheShellsLocalApplicationDataFolder) {
  const std::wstring folder = ShellLocalAppData();
  ASSERT_FALSE(folder.empty());
  // Neither variable moves the folder on Windows.
  platform_testing::ScopedEnvironmentVariable local("LOCALAPPDATA",
                                                    "C:\\elsewhere");
  platform_testing::ScopedEnvironmentVariable xdg("XDG_DATA_HOME",
                                                  "C:\\elsewhere");
  std::string error = "untouched";
  EXPECT_EQ(AppDataDir("nimbus-heartbeat/not-made", false, &error),
            NativeToUtf8(folder + L"/nimbus-heartbeat/not-made"));
  EXPECT_EQ(error, "untouched");
}

}  // namespace
}  // namespace nimbus
