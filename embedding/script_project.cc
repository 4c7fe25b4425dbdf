/*
 * Builds the three engine paths by appending fixed file names to the base directory.
 */
#include "embedding/script_project.h"

namespace vireo {

ScriptProject::ScriptProject(const std::wstring& base_directory)
    : assets_path_(base_directory + L"\\vireo_assets"),
      icu_data_path_(base_directory + L"\\icudtl.dat"),
      aot_library_path_(base_directory + L"\\app.so") {}

}  // namespace vireo
