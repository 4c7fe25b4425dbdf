// Header-only helpers for the app tests: a private data folder and working
// directory per test and complete app options.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "nimbus_app/app_options.h"

namespace nimbus {
namespace testing {

// A fresh temporary directory that is both the per-user data folder
// (XDG_DATA_HOME) and the current directory (where the default
// configuration files are looked for) while the object lives.
class ScopedAppSandbox {
 public:
  ScopedAppSandbox() {
    previous_cwd_ = std::filesystem::current_path();
    if (const char* data_home = getenv("XDG_DATA_HOME")) {
      previous_data_home_ = data_home;
      had_data_home_ = true;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "app_test.XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    std::filesystem::current_path(root_);
  }
  ~ScopedAppSandbox() {
    std::filesystem::current_path(previous_cwd_);
    if (had_data_home_) {
      setenv("XDG_DATA_HOME", previous_data_home_.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScopedAppSandbox(const ScopedAppSandbox&) = delete;
  ScopedAppSandbox& operator=(const ScopedAppSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path HeartbeatDirectory() const {
    return root_ / "data" / "nimbus-heartbeat";
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_cwd_;
  std::string previous_data_home_;
  bool had_data_home_ = false;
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
