// A file system for tests whose read streams read the real file but fail
// after a given number of bytes, as an I/O error or a cloud-synced file
// that cannot be fetched does part-way through a read. Everything else is
// the platform's own.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <istream>
#include <memory>

#include "heartbeat/tests/forwarding_file_system.h"

namespace nimbus {
namespace heartbeat {
namespace testing {

class FailingFileReader : public ForwardingFileSystem {
 public:
  enum class Failure {
    kError,     // the read reports an error (the stream's badbit)
    kEarlyEnd,  // the file ends before its size (eofbit and failbit)
  };

  FailingFileReader(std::size_t good_bytes, Failure failure)
      : good_bytes_(good_bytes), failure_(failure) {}

  // Streams opened from now on read the whole file when false. May be
  // called while another thread opens streams.
  void set_failing(bool failing) { failing_ = failing; }

  FileStatus OpenForReading(const std::filesystem::path& path,
                            std::unique_ptr<std::istream>* in) const override;

 private:
  const std::size_t good_bytes_;
  const Failure failure_;
  std::atomic<bool> failing_{true};
};

}  // namespace testing
}  // namespace heartbeat
}  // namespace nimbus
