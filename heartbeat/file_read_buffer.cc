#include "heartbeat/file_read_buffer.h"

namespace nimbus {
namespace heartbeat {

FileReadBuffer::int_type FileReadBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::int64_t got = ReadFile(buffer_, sizeof(buffer_));
  // An exception is how a stream buffer reports a read error: the stream
  // catches it and sets its badbit, so a failed read is never taken for the
  // end of the file.
  if (got < 0) throw std::ios_base::failure("heartbeat file read failed");
  if (got == 0) return traits_type::eof();
  setg(buffer_, buffer_, buffer_ + got);
  return traits_type::to_int_type(*gptr());
}

FileReadBuffer::pos_type FileReadBuffer::seekoff(
    off_type offset, std::ios_base::seekdir from,
    std::ios_base::openmode which) {
  if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
  // The file's position is past what is buffered and not yet taken.
  if (from == std::ios_base::cur) offset -= egptr() - gptr();
  setg(buffer_, buffer_, buffer_);
  const std::int64_t position = SeekFile(offset, from);
  return pos_type(off_type(position < 0 ? -1 : position));
}

FileReadBuffer::pos_type FileReadBuffer::seekpos(
    pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace heartbeat
}  // namespace nimbus
