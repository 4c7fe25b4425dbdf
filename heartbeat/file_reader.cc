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
  // Never destroyed: a worker that the exit drain gave up on may still be
  // reading while the program's static objects are destroyed.
  static const FileStreamReader* const reader = new FileStreamReader();
  return *reader;
}

}  // namespace heartbeat
}  // namespace nimbus
