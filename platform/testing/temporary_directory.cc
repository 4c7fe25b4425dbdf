#include "platform/testing/temporary_directory.h"

#include <cstdio>
#include <random>
#include <system_error>

namespace platform_testing {

std::string Utf8PathText(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return;
  std::random_device entropy;
  std::mt19937_64 random(
      (static_cast<uint64_t>(entropy()) << 32) ^ entropy());
  // create_directory answers false for a name that exists, so a name taken
  // by anyone else is never shared; another name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof(suffix), "%016llx",
                  static_cast<unsigned long long>(random()));
    const fs::path candidate = base / (prefix + "." + suffix);
    if (fs::create_directory(candidate, error)) {
      // Only the user may look inside, as with mkdtemp.
      fs::permissions(candidate, fs::perms::owner_all, error);
      path_ = candidate;
      return;
    }
    if (error) return;
  }
}

TemporaryDirectory::~TemporaryDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform_testing
