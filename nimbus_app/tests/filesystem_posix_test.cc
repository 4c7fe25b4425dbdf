// The per-user data folder off Windows: $XDG_DATA_HOME when it is absolute,
// else ~/.local/share, and folders private to the user.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "nimbus_app/filesystem.h"
#include "nimbus_app/tests/app_core_test_support.h"
#include "platform/testing/scoped_environment_variable.h"

namespace nimbus {
namespace {

using platform_testing::ScopedEnvironmentVariable;
using testing_support::ScratchDir;

std::optional<std::string> CurrentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Points XDG_DATA_HOME at a scratch directory; HOME is restored afterwards.
class AppDataDirPosixTest : public ::testing::Test {
 protected:
  ScratchDir data_home_;
  ScopedEnvironmentVariable data_home_variable_{"XDG_DATA_HOME",
                                                data_home_.path()};
  ScopedEnvironmentVariable home_variable_{"HOME", CurrentValue("HOME")};
};

// The folders hold the user's own records: other local users may not even
// list them, however permissive the umask. What was there before is left.
TEST_F(AppDataDirPosixTest, CreatedFoldersArePrivateWhateverTheUmask) {
  namespace fs = std::filesystem;
  const fs::path existing = data_home_.Join("shared");
  fs::create_directory(existing);
  fs::permissions(existing, fs::perms::all);
  const mode_t saved_umask = umask(0);
  const std::string made = AppDataDir("shared/nimbus-heartbeat/sub", true);
  umask(saved_umask);
  ASSERT_EQ(made, data_home_.Join("shared/nimbus-heartbeat/sub"));
  for (const char* folder : {"shared/nimbus-heartbeat",
                             "shared/nimbus-heartbeat/sub"}) {
    EXPECT_EQ(fs::status(data_home_.Join(folder)).permissions(),
              fs::perms::owner_all)
        << folder;
  }
  EXPECT_EQ(fs::status(existing).permissions(), fs::perms::all);
}

TEST_F(AppDataDirPosixTest, FallsBackToTheHomeDirectory) {
  // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
  platform_testing::PutEnvironmentVariable("XDG_DATA_HOME", "relative/dir");
  platform_testing::PutEnvironmentVariable("HOME", data_home_.path());
  EXPECT_EQ(AppDataDir("app", true),
            data_home_.Join(".local/share/app"));
  EXPECT_TRUE(std::filesystem::is_directory(data_home_.Join(".local/share/app")));
}

}  // namespace
}  // namespace nimbus
