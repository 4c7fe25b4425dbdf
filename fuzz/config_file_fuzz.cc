// The configuration file, nimbus-services.json, comes from the program's
// working folder: a user or another program can put any text there. The
// whole path runs on it, from the file (up to the size that is read) to
// options completed from it, and must never crash, hang, leak or take
// memory without bound; what it accepts must give the same options again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/quiet_logs.h"
#include "nimbus_app/app.h"
#include "nimbus_app/app_options.h"

namespace {

// A folder of the run's own, made the default configuration folder and
// removed when the run ends.
std::string* config_folder = nullptr;

void RemoveConfigFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(*config_folder, ignored);
}

const std::string& ConfigFolder() {
  if (config_folder == nullptr) {
    char pattern[] = "/tmp/config_file_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    config_folder = new std::string(made);
    std::atexit(&RemoveConfigFolder);
    const std::string with_separator = *config_folder + "/";
    nimbus::App::SetDefaultConfigPath(with_separator.c_str());
  }
  return *config_folder;
}

void WriteConfigFile(const uint8_t* data, size_t size) {
  const std::string path = ConfigFolder() + "/nimbus-services.json";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

bool SameOptions(const nimbus::AppOptions& a, const nimbus::AppOptions& b) {
  using Field = const char* (nimbus::AppOptions::*)() const;
  for (Field field :
       {&nimbus::AppOptions::package_name, &nimbus::AppOptions::api_key,
        &nimbus::AppOptions::app_id, &nimbus::AppOptions::client_id,
        &nimbus::AppOptions::database_url,
        &nimbus::AppOptions::analytics_tracking_id,
        &nimbus::AppOptions::messaging_sender_id,
        &nimbus::AppOptions::storage_bucket,
        &nimbus::AppOptions::project_id}) {
    if (std::strcmp((a.*field)(), (b.*field)()) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::SilenceNimbusLogs();
  // Longer files are not read at all; one byte past the limit is enough to
  // keep that case in the corpus.
  if (size > static_cast<size_t>(nimbus::kMaxConfigFileSize) + 1) return 0;
  WriteConfigFile(data, size);

  // What an app's creation does with options that lack the required three.
  nimbus::AppOptions completed;
  completed.PopulateRequiredWithDefaults();

  // The file read on its own, twice: the same text gives the same options.
  nimbus::AppOptions first;
  nimbus::AppOptions second;
  const bool loaded = nimbus::AppOptions::LoadDefault(&first) != nullptr;
  if (loaded != (nimbus::AppOptions::LoadDefault(&second) != nullptr) ||
      (loaded && !SameOptions(first, second))) {
    __builtin_trap();
  }
  return 0;
}
