// ScriptProject: what the engine runs. Three paths under one base directory
// (assets, ICU data, the compiled script library), the script's entrypoint
// and the arguments passed to it. A plain value, copied into its users.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vireo {

class ScriptProject {
 public:
  // The three paths are `base_directory` followed by "\vireo_assets",
  // "\icudtl.dat" and "\app.so" (plain concatenation; the engine resolves
  // relative paths).
  explicit ScriptProject(const std::wstring& base_directory);

  const std::wstring& assets_path() const { return assets_path_; }
  const std::wstring& icu_data_path() const { return icu_data_path_; }
  const std::wstring& aot_library_path() const { return aot_library_path_; }

  // Empty means the script's default entrypoint.
  const std::string& entrypoint() const { return entrypoint_; }
  void set_entrypoint(std::string entrypoint) {
    entrypoint_ = std::move(entrypoint);
  }

  // UTF-8 arguments of the entrypoint; replaced as a whole.
  const std::vector<std::string>& entrypoint_arguments() const {
    return entrypoint_arguments_;
  }
  void set_entrypoint_arguments(std::vector<std::string> arguments) {
    entrypoint_arguments_ = std::move(arguments);
  }

  // Two engine settings passed through unchanged; the host leaves them 0.
  std::int32_t setting_0() const { return setting_0_; }
  std::int32_t setting_1() const { return setting_1_; }

 private:
  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring aot_library_path_;
  std::string entrypoint_;
  std::vector<std::string> entrypoint_arguments_;
  std::int32_t setting_0_ = 0;
  std::int32_t setting_1_ = 0;
};

}  // namespace vireo
