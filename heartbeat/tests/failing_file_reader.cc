#include "heartbeat/tests/failing_file_reader.h"

#include <algorithm>
#include <fstream>
#include <ios>
#include <limits>
#include <utility>

namespace nimbus {
namespace heartbeat {
namespace testing {

namespace {

// A file buffer that hands out at most `limit` bytes, then fails.
class FailingFileBuffer : public std::filebuf {
 public:
  FailingFileBuffer(std::streamsize limit, FailingFileReader::Failure failure)
      : remaining_(limit), failure_(failure) {}

 protected:
  // The stream's read comes here. An exception is how a file buffer reports
  // a read error; the stream turns it into its badbit.
  std::streamsize xsgetn(char* data, std::streamsize count) override {
    std::streamsize allowed = std::min(count, remaining_);
    std::streamsize got = std::filebuf::xsgetn(data, allowed);
    remaining_ -= got;
    if (got < count && failure_ == FailingFileReader::Failure::kError) {
      throw std::ios_base::failure("injected read error");
    }
    return got;
  }

 private:
  std::streamsize remaining_;
  const FailingFileReader::Failure failure_;
};

class FailingFileStream : public std::istream {
 public:
  FailingFileStream(std::streamsize limit, FailingFileReader::Failure failure)
      : std::istream(nullptr), buffer_(limit, failure) {
    rdbuf(&buffer_);
  }
  bool Open(const std::filesystem::path& path) {
    return buffer_.open(path, std::ios::in | std::ios::binary) != nullptr;
  }

 private:
  FailingFileBuffer buffer_;
};

}  // namespace

FileStatus FailingFileReader::OpenForReading(
    const std::filesystem::path& path,
    std::unique_ptr<std::istream>* in) const {
  std::streamsize limit = failing_
                              ? static_cast<std::streamsize>(good_bytes_)
                              : std::numeric_limits<std::streamsize>::max();
  auto stream = std::make_unique<FailingFileStream>(limit, failure_);
  if (!stream->Open(path)) {
    in->reset();
    return FileStatus::kFailed;
  }
  *in = std::move(stream);
  return FileStatus::kRegularFile;
}

}  // namespace testing
}  // namespace heartbeat
}  // namespace nimbus
