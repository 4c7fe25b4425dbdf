// FileReader: how the heartbeat store opens its file for reading.
//
// The store reads its whole file through one stream and must tell a read
// that failed part-way (an I/O error, a file another program holds, a
// cloud-synced file that cannot be fetched) from a short or invalid file.
// Production code uses DefaultFileReader, plain binary file streams; tests
// hand the store a reader whose streams fail where they choose.
//
// Thread-safety: DefaultFileReader may be used from any thread at once.
#pragma once

#include <filesystem>
#include <istream>
#include <memory>

namespace nimbus {
namespace heartbeat {

class FileReader {
 public:
  virtual ~FileReader() = default;

  // A binary input stream over the file at `path`, positioned at its start;
  // null when the file cannot be opened. A read that fails sets the
  // stream's badbit or ends it early.
  virtual std::unique_ptr<std::istream> Open(
      const std::filesystem::path& path) const = 0;
};

// The process-wide reader of plain file streams; never destroyed.
const FileReader& DefaultFileReader();

}  // namespace heartbeat
}  // namespace nimbus
