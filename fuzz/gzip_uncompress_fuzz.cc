// The gzip side of ZLib on bytes from outside: whole-buffer Uncompress,
// chunked UncompressChunk in pieces chosen by the first input byte, and
// UncompressGzipAndAllocate with a bounded maximum. One object serves all
// three, as it must after failures.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/quiet_logs.h"
#include "nimbus_app/zlib_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::SilenceNimbusLogs();
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  ++data;
  --size;

  static nimbus::ZLib zlib;
  static const bool gzip = [] {
    zlib.SetGzipHeaderMode();
    return true;
  }();
  (void)gzip;

  std::vector<Bytef> out(64 * 1024);
  uLongf out_size = out.size();
  zlib.Uncompress(out.data(), &out_size, data, size);

  for (size_t at = 0; at < size; at += piece) {
    out_size = out.size();
    size_t length = size - at < piece ? size - at : piece;
    if (zlib.UncompressChunk(out.data(), &out_size, data + at, length) !=
        Z_OK) {
      break;
    }
  }
  zlib.UncompressChunkDone();

  std::unique_ptr<Bytef[]> allocated;
  uLongf max_size = 1 << 20;
  zlib.UncompressGzipAndAllocate(&allocated, &max_size, data, size);
  return 0;
}
