// ZLib: a reusable compressor/decompressor over zlib with optional gzip
// framing.
//
// In gzip-header mode the wrapper runs a raw deflate stream and writes the
// gzip header (1F 8B 08 00, time 0, extra flags 2, OS FF) and the 8-byte
// footer (CRC-32, then length modulo 2^32, little-endian) itself; when
// decompressing it parses the header and checks the footer. One object can
// serve many streams: after every whole-buffer operation and after every
// failure it is reset for a new stream, and its zlib streams are kept and
// reset instead of being re-created while the settings stay the same.
//
// Every operation returns a zlib status: Z_OK (0), Z_STREAM_END (1, only
// with SetDontHideStreamEnd), Z_NEED_DICT (2), Z_DATA_ERROR (-3),
// Z_MEM_ERROR (-4), Z_BUF_ERROR (-5), Z_VERSION_ERROR (-6). Nothing throws.
//
// Thread-safety: an object is used by one thread at a time.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>

namespace nimbus {

// Incremental parser of a gzip header (RFC 1952), fed with successive
// pieces of input.
class GzipHeaderParser {
 public:
  enum Status {
    kIncompleteHeader,
    kCompleteHeader,
    kInvalidHeader,
  };

  GzipHeaderParser() { Reset(); }

  // Back to the start of a header.
  void Reset();

  // Consumes up to `inbuf_len` bytes of header. On kCompleteHeader,
  // *header_end points just after the header inside `inbuf`. On
  // kIncompleteHeader all input was header; the next call continues. On
  // kInvalidHeader the input is not gzip. A negative length is a failed
  // assertion and gives kInvalidHeader.
  Status ReadMore(const uint8_t* inbuf, int64_t inbuf_len,
                  const uint8_t** header_end);

 private:
  enum State {
    kMagic1,
    kMagic2,
    kMethod,
    kFlags,
    kFixedFields,  // time (4), extra flags, operating system
    kExtraLength1,
    kExtraLength2,
    kExtraBytes,
    kName,
    kComment,
    kHeaderCrc1,
    kHeaderCrc2,
    kDone,
  };
  // The state after the fixed fields or a finished optional part.
  State NextOptionalState();

  State state_;
  uint8_t flags_;
  uint32_t remaining_;  // bytes left in kFixedFields / kExtraBytes
};

class ZLib {
 public:
  ZLib();
  ~ZLib();
  ZLib(const ZLib&) = delete;
  ZLib& operator=(const ZLib&) = delete;

  // Raw streams with gzip framing written and checked by the wrapper.
  // Incompatible with a preset dictionary (a failed assertion).
  void SetGzipHeaderMode();
  // Raw deflate/inflate streams without the zlib header.
  void SetNoHeaderMode(bool no_header_mode);
  // A preset dictionary; `dictionary` is not copied and must outlive its use.
  void SetDictionary(const Bytef* dictionary, uLong length);
  // Report zlib's Z_STREAM_END instead of turning it into Z_OK.
  void SetDontHideStreamEnd();
  // Deflate parameters; the defaults are -1 (zlib's default level), 15 and 8.
  void SetCompressionLevel(int level) { settings_.compression_level = level; }
  void SetWindowBits(int window_bits) { settings_.window_bits = window_bits; }
  void SetMemoryLevel(int memory_level) {
    settings_.memory_level = memory_level;
  }

  // Compresses `source` in one piece into `dest`. *dest_len is the space on
  // entry and the bytes written on success (header and footer included).
  // Z_BUF_ERROR when `dest` is too small; the object stays usable.
  int Compress(Bytef* dest, uLongf* dest_len, const Bytef* source,
               uLong source_len);
  // Decompresses a whole stream (in gzip mode: header, data, footer) from
  // `source`. *dest_len as above. Z_DATA_ERROR for corrupt data, a wrong
  // footer or trailing bytes; Z_BUF_ERROR when `dest` is too small.
  int Uncompress(Bytef* dest, uLongf* dest_len, const Bytef* source,
                 uLong source_len);

  // One step of a chunked stream with zlib's sync flush; the stream stays
  // open. *dest_len as above; all output of the step must fit.
  int CompressChunk(Bytef* dest, uLongf* dest_len, const Bytef* source,
                    uLong source_len);
  int UncompressChunk(Bytef* dest, uLongf* dest_len, const Bytef* source,
                      uLong source_len);
  // Ends a chunked compression: the final deflate bits and, in gzip mode,
  // the footer are written to `dest`.
  int CompressChunkDone(Bytef* dest, uLongf* dest_len);
  // Ends a chunked decompression: Z_OK when the stream is complete and, in
  // gzip mode, its footer matches; else Z_DATA_ERROR.
  int UncompressChunkDone();

  // Decompresses a gzip stream into a new buffer sized by the footer's
  // length field. *dest_len holds the largest acceptable size on entry and
  // the size on success, when *dest owns the bytes; on failure *dest is
  // empty. Requires gzip-header mode (else Z_VERSION_ERROR); Z_MEM_ERROR
  // when the footer announces more than the maximum.
  int UncompressGzipAndAllocate(std::unique_ptr<Bytef[]>* dest,
                                uLongf* dest_len, const Bytef* source,
                                uLong source_len);

  // The little-endian 32-bit value of the last 4 bytes when `length` > 4,
  // else 0 (the gzip footer's length field).
  static uLongf GzipUncompressedLength(const Bytef* data, uLong length);

 private:
  struct Settings {
    const Bytef* dictionary = nullptr;
    uLong dictionary_length = 0;
    int compression_level = Z_DEFAULT_COMPRESSION;
    int window_bits = MAX_WBITS;
    int memory_level = 8;
    bool no_header_mode = false;
    bool gzip_header_mode = false;
    bool dont_hide_stream_end = false;
  };

  void Reset();
  void CheckValidParams() const;
  int CompressInit();
  int UncompressInit(uLong source_len);
  void EndCompressStream();
  void EndUncompressStream();

  int CompressChunkOrAll(Bytef* dest, uLongf* dest_len, const Bytef* source,
                         uLong source_len, int flush_mode);
  int UncompressChunkOrAll(Bytef* dest, uLongf* dest_len, const Bytef* source,
                           uLong source_len, int flush_mode);
  int TakeFooterBytes(const Bytef* source, uLong source_len);

  Settings settings_;
  // The settings the deflate stream was initialized with, and the
  // dictionary of the inflate stream.
  Settings deflate_settings_;
  const Bytef* inflate_dictionary_ = nullptr;
  uLong inflate_dictionary_length_ = 0;

  z_stream comp_stream_;
  z_stream uncomp_stream_;
  bool comp_init_ = false;
  bool uncomp_init_ = false;

  bool first_chunk_ = true;
  uLong crc_ = 0;
  uint32_t uncompressed_size_ = 0;
  GzipHeaderParser gzip_header_;
  uint8_t gzip_footer_[8];
  int gzip_footer_bytes_ = -1;  // -1 until the deflate stream has ended
};

}  // namespace nimbus
