/*
 * Reports short reads and aligns the buffer streams: the reader rounds its offset up, the writer
 * pads its array with zeros.
 */
#include "messaging/byte_streams.h"

#include <iostream>

#include "messaging/standard_codec_internal.h"

namespace vireo {

void ReportInvalidRead() {
  if (codec_internal::ReadFaultCollector::Collect()) return;
  std::cerr << "Invalid read in StandardCodecByteStreamReader\n";
}

void ByteBufferStreamReader::ReadAlignment(std::uint8_t alignment) {
  if (alignment == 0) return;
  const std::size_t remainder = offset_ % alignment;
  if (remainder != 0) offset_ += alignment - remainder;
}

void ByteBufferStreamWriter::WriteAlignment(std::uint8_t alignment) {
  if (alignment == 0) return;
  const std::size_t remainder = buffer_->size() % alignment;
  if (remainder == 0) return;
  // Size 5, alignment 4: remainder 1, so three zeros bring it to 8.
  for (std::size_t i = remainder; i < alignment; ++i) WriteByte(0);
}

}  // namespace vireo
