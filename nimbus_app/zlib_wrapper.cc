/*
 * Wraps zlib's deflate and inflate to compress and decompress zlib, raw or gzip data, either in
 * one call or fed in chunks, with header mode, level and preset dictionary held in settings_.
 * CompressInit and UncompressInit keep an existing z_stream and reset it while the settings it was
 * built with still match; otherwise they end and rebuild it. In gzip mode, compression writes a
 * fixed 10-byte header and tracks the CRC-32 and input size, which Compress writes as the 8-byte
 * footer. Decompression runs GzipHeaderParser across calls until the header ends, inflates the
 * rest, gathers up to 8 footer bytes after the deflate stream ends, and UncompressChunkDone checks
 * them. first_chunk_, the header parser and gzip_footer_bytes_ hold one stream's progress, and
 * Reset returns them to the start after each finished or failed stream.
 */
#include "nimbus_app/zlib_wrapper.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "nimbus_app/assert.h"
#include "nimbus_app/log.h"

namespace nimbus {

namespace {

// The header this wrapper writes: magic, deflate, no flags, time 0, extra
// flags 2, operating system unknown.
const Bytef kGzipHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x02, 0xFF};
constexpr uLongf kGzipHeaderSize = sizeof(kGzipHeader);
constexpr int kGzipFooterSize = 8;

// Bits of the gzip flags byte; the parser keeps only these four and ignores any other bit.
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;

// How many surplus bytes the debug messages show.
constexpr uLong kMaxBytesShown = 20;

// Low byte first, as the gzip footer stores its fields; 2000 is written as D0 07 00 00 in hex.
void WriteLittleEndian32(uint32_t value, Bytef* out) {
  out[0] = static_cast<Bytef>(value);
  out[1] = static_cast<Bytef>(value >> 8);
  out[2] = static_cast<Bytef>(value >> 16);
  out[3] = static_cast<Bytef>(value >> 24);
}

uint32_t ReadLittleEndian32(const Bytef* in) {
  return uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) |
         (uint32_t{in[3]} << 24);
}

// Up to kMaxBytesShown of `bytes` as text for a debug message.
std::string BytesShown(const Bytef* bytes, uLong count) {
  if (bytes == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(bytes),
                     count < kMaxBytesShown ? count : kMaxBytesShown);
}

// z_stream counts input and output in uInt, so longer lengths are refused before the casts below
// would cut them.
bool FitsZlibCounter(uLong length) { return length <= UINT_MAX; }

}  // namespace

// ---- GzipHeaderParser ----

void GzipHeaderParser::Reset() {
  state_ = kMagic1;
  flags_ = 0;
  remaining_ = 0;
}

GzipHeaderParser::State GzipHeaderParser::NextOptionalState() {
  // The optional parts follow in this order (RFC 1952).
  if (flags_ & kFlagExtra) {
    // Clearing the bit that was just acted on makes the next call move on to the following part.
    flags_ &= static_cast<uint8_t>(~kFlagExtra);
    return kExtraLength1;
  }
  if (flags_ & kFlagName) {
    flags_ &= static_cast<uint8_t>(~kFlagName);
    return kName;
  }
  if (flags_ & kFlagComment) {
    flags_ &= static_cast<uint8_t>(~kFlagComment);
    return kComment;
  }
  if (flags_ & kFlagHeaderCrc) {
    flags_ &= static_cast<uint8_t>(~kFlagHeaderCrc);
    return kHeaderCrc1;
  }
  return kDone;
}

GzipHeaderParser::Status GzipHeaderParser::ReadMore(
    const uint8_t* inbuf, int64_t inbuf_len, const uint8_t** header_end) {
  // A negative length would place end before inbuf, so it is rejected with an assertion log.
  NIMBUS_ASSERT_RETURN(kInvalidHeader, inbuf_len >= 0);
  const uint8_t* pos = inbuf;
  const uint8_t* const end = inbuf + inbuf_len;
  // kDone is reached without input when nothing optional is pending.
  while (pos < end || state_ == kDone) {
    switch (state_) {
      case kMagic1:
        // A wrong magic or method byte fails at once, and the state stays at the failing step, so
        // later input would be checked against that step until Reset.
        if (*pos++ != 0x1F) return kInvalidHeader;
        state_ = kMagic2;
        break;
      case kMagic2:
        if (*pos++ != 0x8B) return kInvalidHeader;
        state_ = kMethod;
        break;
      case kMethod:
        if (*pos++ != 8) return kInvalidHeader;
        state_ = kFlags;
        break;
      case kFlags:
        // Only the four known flag bits are kept; six fixed bytes follow: four of modification
        // time, then extra flags and operating system.
        flags_ = *pos++ & (kFlagHeaderCrc | kFlagExtra | kFlagName |
                           kFlagComment);
        state_ = kFixedFields;
        remaining_ = 6;
        break;
      case kFixedFields:
      case kExtraBytes: {
        // Takes the smaller of what is left in the buffer and what the field still owes, so a
        // field split across calls resumes; with 3 bytes left and 6 owed, 3 are skipped and 3 stay
        // owed.
        uint32_t available = static_cast<uint32_t>(
            end - pos < remaining_ ? end - pos : remaining_);
        pos += available;
        remaining_ -= available;
        if (remaining_ == 0) state_ = NextOptionalState();
        break;
      }
      case kExtraLength1:
        // The extra field length is two bytes, low byte first; a length of 0 moves straight to the
        // next optional part.
        remaining_ = *pos++;
        state_ = kExtraLength2;
        break;
      case kExtraLength2:
        remaining_ |= uint32_t{*pos++} << 8;
        state_ = remaining_ == 0 ? NextOptionalState() : kExtraBytes;
        break;
      case kName:
      case kComment: {
        // Name and comment end at a zero byte; without one the whole buffer is consumed and the
        // state stays, so the next call keeps looking.
        const void* zero = std::memchr(pos, 0, static_cast<size_t>(end - pos));
        if (zero == nullptr) {
          pos = end;
        } else {
          pos = static_cast<const uint8_t*>(zero) + 1;
          state_ = NextOptionalState();
        }
        break;
      }
      case kHeaderCrc1:
        ++pos;  // the header CRC is not checked
        state_ = kHeaderCrc2;
        break;
      case kHeaderCrc2:
        ++pos;
        state_ = kDone;
        break;
      // header_end is the first byte after the header and may equal the end of the buffer, leaving
      // no deflate data in this call.
      case kDone:
        *header_end = pos;
        return kCompleteHeader;
    }
  }
  // Input ran out first; the state is kept so the next call continues from the same point.
  return kIncompleteHeader;
}

// ---- ZLib: settings and streams ----

ZLib::ZLib() {
  std::memset(&comp_stream_, 0, sizeof(comp_stream_));
  std::memset(&uncomp_stream_, 0, sizeof(uncomp_stream_));
  std::memset(gzip_footer_, 0, sizeof(gzip_footer_));
  Reset();
}

ZLib::~ZLib() {
  EndCompressStream();
  EndUncompressStream();
}

// Touches only per-stream progress, leaving settings, streams, crc_ and uncompressed_size_ alone;
// gzip_footer_bytes_ of -1 means the deflate stream has not ended yet.
void ZLib::Reset() {
  first_chunk_ = true;
  gzip_header_.Reset();
  gzip_footer_bytes_ = -1;
}

void ZLib::CheckValidParams() const {
  if (settings_.dictionary != nullptr && settings_.no_header_mode) {
    LogAssert("%s",
              "Incompatible params: require zlib headers with preset "
              "dictionary");
  }
}

void ZLib::SetGzipHeaderMode() {
  settings_.gzip_header_mode = true;
  // Gzip uses raw deflate, with the header and footer written by this class, so it also switches
  // on no-header mode.
  SetNoHeaderMode(true);
}

void ZLib::SetNoHeaderMode(bool no_header_mode) {
  settings_.no_header_mode = no_header_mode;
  CheckValidParams();
  // The sign of the window bits depends on header mode, so streams built for the other mode are
  // ended; the comparison uses the settings of the last deflate init for both streams.
  if (deflate_settings_.no_header_mode != no_header_mode) {
    EndCompressStream();
    EndUncompressStream();
  }
  Reset();
}

void ZLib::SetDictionary(const Bytef* dictionary, uLong length) {
  settings_.dictionary = dictionary;
  settings_.dictionary_length = length;
  CheckValidParams();
}

void ZLib::SetDontHideStreamEnd() { settings_.dont_hide_stream_end = true; }

void ZLib::EndCompressStream() {
  if (comp_init_) deflateEnd(&comp_stream_);
  comp_init_ = false;
}

void ZLib::EndUncompressStream() {
  if (uncomp_init_) inflateEnd(&uncomp_stream_);
  uncomp_init_ = false;
}

int ZLib::CompressInit() {
  if (comp_init_) {
    const Settings& used = deflate_settings_;
    // The || stops at the first mismatch, so deflateReset runs only when dictionary, window,
    // memory level and header mode all match; a mismatch or a failed reset ends the stream.
    if (used.dictionary != settings_.dictionary ||
        used.dictionary_length != settings_.dictionary_length ||
        used.window_bits != settings_.window_bits ||
        used.memory_level != settings_.memory_level ||
        used.no_header_mode != settings_.no_header_mode ||
        deflateReset(&comp_stream_) != Z_OK) {
      EndCompressStream();
    }
  }
  if (comp_init_ &&
      settings_.compression_level != deflate_settings_.compression_level) {
    // A level change alone is applied to the kept stream.
    if (deflateParams(&comp_stream_, settings_.compression_level,
                      Z_DEFAULT_STRATEGY) == Z_OK) {
      deflate_settings_.compression_level = settings_.compression_level;
    } else {
      EndCompressStream();
    }
  }
  if (!comp_init_) {
    std::memset(&comp_stream_, 0, sizeof(comp_stream_));
    // Negative window bits select raw deflate, with no zlib header or trailer.
    int err = deflateInit2(
        &comp_stream_, settings_.compression_level, Z_DEFLATED,
        settings_.no_header_mode ? -settings_.window_bits
                                 : settings_.window_bits,
        settings_.memory_level, Z_DEFAULT_STRATEGY);
    if (err != Z_OK) return err;
    comp_init_ = true;
    deflate_settings_ = settings_;
  }
  return Z_OK;
}

int ZLib::UncompressInit(uLong source_len) {
  // Inflate always uses the largest window, whatever the deflate setting.
  const int window_bits = settings_.no_header_mode ? -MAX_WBITS : MAX_WBITS;
  if (uncomp_init_) {
    // inflateReset2 can also switch between zlib and raw windows, so apart from a failed reset
    // only a changed dictionary forces a new stream.
    if (inflate_dictionary_ != settings_.dictionary ||
        inflate_dictionary_length_ != settings_.dictionary_length ||
        inflateReset2(&uncomp_stream_, window_bits) != Z_OK) {
      EndUncompressStream();
    }
  }
  if (!uncomp_init_) {
    std::memset(&uncomp_stream_, 0, sizeof(uncomp_stream_));
    int err = inflateInit2(&uncomp_stream_, window_bits);
    if (err != Z_OK) {
      LogWarning("ZLib: UncompressInit: Error: %d SourceLen: %d", err,
                 static_cast<int>(source_len));
      return err;
    }
    uncomp_init_ = true;
    inflate_dictionary_ = settings_.dictionary;
    inflate_dictionary_length_ = settings_.dictionary_length;
  }
  return Z_OK;
}

// ---- Compression ----

int ZLib::CompressChunkOrAll(Bytef* dest, uLongf* dest_len,
                             const Bytef* source, uLong source_len,
                             int flush_mode) {
  if (!FitsZlibCounter(source_len) || !FitsZlibCounter(*dest_len)) {
    Reset();
    return Z_BUF_ERROR;
  }
  Bytef* out = dest;
  uLongf out_space = *dest_len;
  uLongf header_bytes = 0;
  if (first_chunk_) {
    int err = CompressInit();
    if (err != Z_OK) return err;
    if (settings_.gzip_header_mode) {
      // At least one byte must remain after the header: a 10-byte destination gives Z_BUF_ERROR,
      // and because first_chunk_ is still true the next call starts over.
      if (*dest_len <= kGzipHeaderSize) return Z_BUF_ERROR;
      std::memcpy(dest, kGzipHeader, kGzipHeaderSize);
      out += kGzipHeaderSize;
      out_space -= kGzipHeaderSize;
      header_bytes = kGzipHeaderSize;
      crc_ = crc32(0L, Z_NULL, 0);
    }
    if (settings_.dictionary != nullptr) {
      err = deflateSetDictionary(&comp_stream_, settings_.dictionary,
                                 static_cast<uInt>(settings_.dictionary_length));
      if (err != Z_OK) {
        EndCompressStream();
        Reset();
        return err;
      }
    }
    uncompressed_size_ = 0;
    first_chunk_ = false;
  }

  comp_stream_.next_in = const_cast<Bytef*>(source);
  comp_stream_.avail_in = static_cast<uInt>(source_len);
  comp_stream_.next_out = out;
  comp_stream_.avail_out = static_cast<uInt>(out_space);
  int err = deflate(&comp_stream_, flush_mode);

  // avail_in left after deflate tells how much input was consumed, and only that part enters the
  // size and the CRC.
  const uLong consumed = source_len - comp_stream_.avail_in;
  // The 32-bit counter wraps, so the gzip length field holds the size modulo 2 to the 32.
  uncompressed_size_ += static_cast<uint32_t>(consumed);
  // crc32 with a null buffer would restart at 0, so skip empty input.
  if (settings_.gzip_header_mode && consumed > 0) {
    crc_ = crc32(crc_, source, static_cast<uInt>(consumed));
  }
  *dest_len = header_bytes + (out_space - comp_stream_.avail_out);

  // Input left over or no room left: the output may be incomplete.
  if ((err == Z_OK || err == Z_STREAM_END) &&
      (comp_stream_.avail_in != 0 || comp_stream_.avail_out == 0)) {
    err = Z_BUF_ERROR;
  }
  // Any failure ends the stream and resets progress, so the next call reinitialises from scratch.
  if (err != Z_OK && err != Z_STREAM_END) {
    EndCompressStream();
    Reset();
    return err;
  }
  return Z_OK;
}

int ZLib::Compress(Bytef* dest, uLongf* dest_len, const Bytef* source,
                   uLong source_len) {
  // The space is saved because the call below overwrites *dest_len with the bytes used; the footer
  // needs 8 of what remains, so with 100 bytes and 93 used it fails.
  const uLongf space = *dest_len;
  int err = CompressChunkOrAll(dest, dest_len, source, source_len, Z_FINISH);
  if (err != Z_OK) return err;
  // Reset starts the next stream fresh but leaves crc_ and uncompressed_size_, which the footer
  // still reads.
  Reset();
  if (settings_.gzip_header_mode) {
    if (space - *dest_len < kGzipFooterSize) return Z_BUF_ERROR;
    WriteLittleEndian32(static_cast<uint32_t>(crc_), dest + *dest_len);
    WriteLittleEndian32(uncompressed_size_, dest + *dest_len + 4);
    *dest_len += kGzipFooterSize;
  }
  return Z_OK;
}

int ZLib::CompressChunk(Bytef* dest, uLongf* dest_len, const Bytef* source,
                        uLong source_len) {
  // Sync flush pushes all output so far to a byte boundary and keeps the stream open for more
  // chunks.
  return CompressChunkOrAll(dest, dest_len, source, source_len, Z_SYNC_FLUSH);
}

// After chunks, first_chunk_ is already false, so no new stream or header is started; deflate only
// finishes the open one.
int ZLib::CompressChunkDone(Bytef* dest, uLongf* dest_len) {
  // Finishing with no more input is a whole-buffer compression of nothing.
  return Compress(dest, dest_len, nullptr, 0);
}

// ---- Decompression ----

int ZLib::TakeFooterBytes(const Bytef* source, uLong source_len) {
  if (source_len == 0) return Z_OK;
  // Appends to gzip_footer_; more than 8 bytes in total is an error, so with all 8 held, one more
  // byte gives Z_DATA_ERROR.
  const uLong total = static_cast<uLong>(gzip_footer_bytes_) + source_len;
  if (total > kGzipFooterSize) {
    LogDebug("UncompressChunkOrAll: Received %d extra bytes after gzip footer: %s",
             static_cast<int>(total - kGzipFooterSize),
             BytesShown(source, source_len).c_str());
    Reset();
    return Z_DATA_ERROR;
  }
  std::memcpy(gzip_footer_ + gzip_footer_bytes_, source, source_len);
  gzip_footer_bytes_ = static_cast<int>(total);
  return Z_OK;
}

int ZLib::UncompressChunkOrAll(Bytef* dest, uLongf* dest_len,
                               const Bytef* source, uLong source_len,
                               int flush_mode) {
  if (!FitsZlibCounter(source_len) || !FitsZlibCounter(*dest_len)) {
    LogWarning("ZLib: UncompressInit: Error: %d SourceLen: %d", Z_BUF_ERROR,
               static_cast<int>(source_len));
    Reset();
    return Z_BUF_ERROR;
  }
  // The output count is cleared first, so every early return, header-only input included, reports
  // no output.
  const uLongf dest_space = *dest_len;
  *dest_len = 0;

  // Once the deflate stream has ended, further input is footer.
  if (gzip_footer_bytes_ >= 0) return TakeFooterBytes(source, source_len);

  // first_chunk_ stays true while the header is incomplete, so later calls keep feeding the parser
  // before any inflate.
  if (settings_.gzip_header_mode && first_chunk_) {
    const uint8_t* header_end = nullptr;
    switch (gzip_header_.ReadMore(source, static_cast<int64_t>(source_len),
                                  &header_end)) {
      case GzipHeaderParser::kIncompleteHeader:
        return Z_OK;  // all of the input was header
      case GzipHeaderParser::kInvalidHeader:
        Reset();
        return Z_DATA_ERROR;
      case GzipHeaderParser::kCompleteHeader:
        // Skips the header bytes; if the header ended exactly at the end of the input, source_len
        // becomes 0 and the call returns once the stream is ready.
        source_len -= static_cast<uLong>(header_end - source);
        source = header_end;
        crc_ = crc32(0L, Z_NULL, 0);
        break;
    }
  }

  if (first_chunk_) {
    int err = UncompressInit(source_len);
    if (err != Z_OK) {
      Reset();
      return err;
    }
    // A zlib header announces its dictionary, which is handled on Z_NEED_DICT below; raw data has
    // no header, so the dictionary is set up front.
    if ((settings_.no_header_mode || settings_.gzip_header_mode) &&
        settings_.dictionary != nullptr) {
      err = inflateSetDictionary(
          &uncomp_stream_, settings_.dictionary,
          static_cast<uInt>(settings_.dictionary_length));
      if (err != Z_OK) {
        LogWarning("inflateSetDictionary: Error: %d dict_len: %d", err,
                   static_cast<int>(settings_.dictionary_length));
        EndUncompressStream();
        Reset();
        return err;
      }
    }
    uncompressed_size_ = 0;
    first_chunk_ = false;
  }
  if (source_len == 0) return Z_OK;

  uncomp_stream_.next_in = const_cast<Bytef*>(source);
  uncomp_stream_.avail_in = static_cast<uInt>(source_len);
  uncomp_stream_.next_out = dest;
  uncomp_stream_.avail_out = static_cast<uInt>(dest_space);
  int err = inflate(&uncomp_stream_, flush_mode);
  // inflate stops with Z_NEED_DICT when the zlib header asks for a preset dictionary; the
  // dictionary is supplied and inflate is called again.
  if (err == Z_NEED_DICT && settings_.dictionary != nullptr) {
    err = inflateSetDictionary(&uncomp_stream_, settings_.dictionary,
                               static_cast<uInt>(settings_.dictionary_length));
    if (err != Z_OK) {
      LogWarning("UncompressChunkOrAll: failed in inflateSetDictionary :%d ",
                 err);
      EndUncompressStream();
      Reset();
      return err;
    }
    err = inflate(&uncomp_stream_, flush_mode);
  }

  const uLongf produced = dest_space - uncomp_stream_.avail_out;
  *dest_len = produced;
  // The gzip CRC covers the decompressed output and is checked later against the footer.
  if (settings_.gzip_header_mode && produced > 0) {
    crc_ = crc32(crc_, dest, static_cast<uInt>(produced));
  }
  // total_out counts everything since the last reset, so the size is cumulative over chunks.
  uncompressed_size_ = static_cast<uint32_t>(uncomp_stream_.total_out);

  if (err == Z_STREAM_END) {
    // Bytes after the end of the deflate stream start the footer; more than 8 cannot be footer, so
    // 9 trailing bytes give Z_DATA_ERROR.
    const uLong left = uncomp_stream_.avail_in;
    if (left > kGzipFooterSize) {
      LogDebug(
          "UncompressChunkOrAll: Received some extra data, bytes total: %d "
          "bytes: %s",
          static_cast<int>(left),
          BytesShown(uncomp_stream_.next_in, left).c_str());
      EndUncompressStream();
      Reset();
      return Z_DATA_ERROR;
    }
    gzip_footer_bytes_ = 0;
    TakeFooterBytes(uncomp_stream_.next_in, left);
    return settings_.dont_hide_stream_end ? Z_STREAM_END : Z_OK;
  }
  // A full destination with input left cannot take the rest.
  if (err == Z_OK && uncomp_stream_.avail_in > 0 &&
      uncomp_stream_.avail_out == 0) {
    err = Z_BUF_ERROR;
  }
  // A buffer error ends the stream without a debug log; other errors are logged first.
  if (err == Z_BUF_ERROR) {
    EndUncompressStream();
    Reset();
    return err;
  }
  if (err != Z_OK) {
    LogDebug("UncompressChunkOrAll: Error: %d avail_out: %d", err,
             static_cast<int>(uncomp_stream_.avail_out));
    EndUncompressStream();
    Reset();
    return err;
  }
  return Z_OK;
}

int ZLib::UncompressChunkDone() {
  if (first_chunk_ || !uncomp_init_) {
    // The stream never started (for example the gzip header was cut short).
    Reset();
    return Z_DATA_ERROR;
  }
  if (gzip_footer_bytes_ < 0) {
    // Let the stream finish with no more input; a stream that was cut
    // short cannot.
    Bytef unused = 0;
    uncomp_stream_.next_in = Z_NULL;
    uncomp_stream_.avail_in = 0;
    uncomp_stream_.next_out = &unused;
    uncomp_stream_.avail_out = 0;
    if (inflate(&uncomp_stream_, Z_FINISH) != Z_STREAM_END) {
      Reset();
      return Z_DATA_ERROR;
    }
    gzip_footer_bytes_ = 0;
  }
  // Read before Reset, which sets the count back to -1; the footer bytes, crc_ and
  // uncompressed_size_ survive Reset.
  const int footer_bytes = gzip_footer_bytes_;
  Reset();
  // A partial footer fails in every mode.
  if (footer_bytes != 0 && footer_bytes != kGzipFooterSize) {
    return Z_DATA_ERROR;
  }
  if (settings_.gzip_header_mode) {
    // Gzip needs all 8 footer bytes, and both the CRC and the 32-bit length must match the output
    // seen.
    if (footer_bytes != kGzipFooterSize ||
        ReadLittleEndian32(gzip_footer_) != static_cast<uint32_t>(crc_) ||
        ReadLittleEndian32(gzip_footer_ + 4) != uncompressed_size_) {
      return Z_DATA_ERROR;
    }
  }
  return Z_OK;
}

int ZLib::Uncompress(Bytef* dest, uLongf* dest_len, const Bytef* source,
                     uLong source_len) {
  // Z_FINISH tells inflate the whole stream is in this input; the stream is then finished and any
  // footer checked.
  int err = UncompressChunkOrAll(dest, dest_len, source, source_len, Z_FINISH);
  if (err != Z_OK && err != Z_STREAM_END) return err;
  // A failed finish is reported as Z_DATA_ERROR, while *dest_len keeps the count from the first
  // step.
  if (UncompressChunkDone() != Z_OK) return Z_DATA_ERROR;
  return err;
}

int ZLib::UncompressChunk(Bytef* dest, uLongf* dest_len, const Bytef* source,
                          uLong source_len) {
  return UncompressChunkOrAll(dest, dest_len, source, source_len,
                              Z_SYNC_FLUSH);
}

uLongf ZLib::GzipUncompressedLength(const Bytef* data, uLong length) {
  // The value is only what the trailer claims; the footer check in UncompressChunkDone is what
  // confirms it.
  if (data == nullptr || length <= 4) return 0;
  return ReadLittleEndian32(data + length - 4);
}

int ZLib::UncompressGzipAndAllocate(std::unique_ptr<Bytef[]>* dest,
                                    uLongf* dest_len, const Bytef* source,
                                    uLong source_len) {
  dest->reset();
  if (!settings_.gzip_header_mode) return Z_VERSION_ERROR;
  const uLongf expected = GzipUncompressedLength(source, source_len);
  // A claimed size above the limit is checked against the header to tell non-gzip input,
  // Z_DATA_ERROR, from gzip that is too big, Z_MEM_ERROR.
  if (expected > *dest_len) {
    GzipHeaderParser header;
    const uint8_t* header_end = nullptr;
    if (source == nullptr ||
        header.ReadMore(source, static_cast<int64_t>(source_len),
                        &header_end) != GzipHeaderParser::kCompleteHeader) {
      LogDebug("Attempted to un-gzip data that is not gzipped.");
      return Z_DATA_ERROR;
    }
    LogDebug("Uncompressed size %d exceeds maximum expected size %d",
             static_cast<int>(expected), static_cast<int>(*dest_len));
    return Z_MEM_ERROR;
  }
  // One spare byte so that an empty result still has an output pointer.
  std::unique_ptr<Bytef[]> buffer(new (std::nothrow) Bytef[expected + 1]);
  if (!buffer) return Z_MEM_ERROR;
  // Output is capped at the claimed size: more real data runs out of room and fails, and a smaller
  // real size fails the length check.
  uLongf produced = expected;
  int err = Uncompress(buffer.get(), &produced, source, source_len);
  if (err != Z_OK && err != Z_STREAM_END) return err;
  *dest = std::move(buffer);
  *dest_len = produced;
  return Z_OK;
}

}  // namespace nimbus
