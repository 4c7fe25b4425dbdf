#include "heartbeat/file_reader.h"

#include <fstream>

namespace nimbus {
namespace heartbeat {

namespace {

class FileStreamReader : public FileReader {
 public:
  std::unique_ptr<std::istream> Open(
      const std::filesystem::path& path) const override {
    auto stream = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!stream->is_open()) return nullptr;
    return stream;
  }
};

}  // namespace

const FileReader& DefaultFileReader() {
  static const FileStreamReader reader;
  return reader;
}

}  // namespace heartbeat
}  // namespace nimbus
