// Header-only helpers for the app tests: a private data folder and working
// directory per test and complete app options.
#pragma once

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "nimbus_app/app_options.h"
#include "nimbus_app/filesystem.h"
#include "platform/testing/temporary_directory.h"

namespace nimbus {
namespace testing {

// A fresh temporary directory that is the current directory (where the
// default configuration files are looked for) while the object lives; its
// "data" folder stands in for the per-user data folder.
class ScopedAppSandbox {
 public:
  ScopedAppSandbox() : directory_("app_test"), root_(directory_.path()) {
    previous_cwd_ = std::filesystem::current_path();
    EXPECT_FALSE(root_.empty());
    std::filesystem::create_directory(root_ / "data");
    SetLocalAppDataFolderForTesting(
        platform_testing::Utf8PathText(root_ / "data"));
    std::filesystem::current_path(root_);
  }
  ~ScopedAppSandbox() {
    std::filesystem::current_path(previous_cwd_);
    SetLocalAppDataFolderForTesting("");
  }
  ScopedAppSandbox(const ScopedAppSandbox&) = delete;
  ScopedAppSandbox& operator=(const ScopedAppSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path HeartbeatDirectory() const {
    return root_ / "data" / "nimbus-heartbeat";
  }

 private:
  const platform_testing::TemporaryDirectory directory_;
  const std::filesystem::path root_;
  std::filesystem::path previous_cwd_;
};

// Options with the three required fields set, so creation reads no file.
inline AppOptions CompleteOptions(const char* api_key = "AIzaTestKey-0123456789") {
  AppOptions options;
  options.set_app_id("1:123:desktop:abc");
  options.set_api_key(api_key);
  options.set_project_id("test-project");
  return options;
}

// A console configuration file with one client.
inline constexpr char kConfigJson[] = R"({
  "project_info": {"project_number": "123", "project_id": "config-project",
                   "storage_bucket": "config-project.appspot.com"},
  "client": [{
    "client_info": {"mobile_app_id": "1:123:desktop:fromfile",
                    "mobile_client_info": {"package_name": "com.example.cfg"}},
    "api_key": [{"current_key": "AIzaConfigKey-9876543210"}]
  }]
})";

}  // namespace testing
}  // namespace nimbus
