// heartbeat_dump <folder>: prints every heartbeat file in <folder> (the
// per-user "nimbus-heartbeat" directory) with its decoded content, one file
// after another, and whether its bytes are exactly what this platform
// writes for that content. Exits 1 when the folder cannot be listed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "heartbeat/heartbeat_file_store.h"

namespace {

void PrintFile(const std::filesystem::path& path) {
  std::printf("heartbeat file %s\n", path.string().c_str());
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > nimbus::heartbeat::kMaxHeartbeatFileSize) {
    std::printf("  (cannot be read)\n");
    return;
  }
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  nimbus::heartbeat::StoredHeartbeats stored;
  if (!nimbus::heartbeat::HeartbeatFileStore::Parse(bytes.data(), bytes.size(),
                                                    &stored)) {
    std::printf("  (%zu bytes, not a heartbeat record)\n", bytes.size());
    return;
  }
  // A file this system wrote is canonical: writing its content again here
  // gives the same bytes, wherever the file was written. That is how a file
  // from another platform shows it has the same format.
  const bool canonical =
      nimbus::heartbeat::HeartbeatFileStore::Serialize(stored) == bytes;
  std::printf("  %zu bytes, %s\n", bytes.size(),
              canonical ? "byte for byte what this platform writes"
                        : "not the bytes this platform would write");
  std::printf("  last date: %s\n",
              stored.last_date.empty() ? "(none)" : stored.last_date.c_str());
  for (const auto& [agent, dates] : stored.dates_by_agent) {
    std::printf("  user agent: %s\n", agent.c_str());
    for (const std::string& date : dates) {
      std::printf("    logged on %s\n", date.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: heartbeat_dump <heartbeat folder>\n");
    return 2;
  }
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(argv[1], error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("heartbeats-", 0) == 0 &&
        entry.path().extension() != ".tmp") {
      files.push_back(entry.path());
    }
  }
  if (error) {
    std::fprintf(stderr, "cannot list %s: %s\n", argv[1],
                 error.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) std::printf("no heartbeat file in %s\n", argv[1]);
  for (const auto& path : files) PrintFile(path);
  return 0;
}
