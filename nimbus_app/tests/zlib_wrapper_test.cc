/*
 * Tests the ZLib wrapper: exact gzip output for empty input, round trips at several sizes, corrupt
 * and truncated gzip data, destinations that are too small, optional gzip header fields, chunked
 * compression and decompression with the footer split across calls, the bounded allocating
 * decompressor, and plain zlib and raw modes with levels and a preset dictionary. The helpers
 * CompressText and UncompressBytes wrap the one-shot calls and empty their output on failure. Most
 * tests run many calls through one ZLib object, so each also checks that the object recovers after
 * an error.
 */
#include "nimbus_app/zlib_wrapper.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nimbus_app/tests/log_capture.h"

namespace nimbus {
namespace {

using testing::LogCapture;
using ::testing::ElementsAre;

using Bytes = std::vector<Bytef>;


// JSON-like text that compresses well but not trivially.
std::string SampleText(size_t size) {
  // Appends records until size is reached, then cuts the last one so the length is exact; size 1
  // gives just the opening brace.
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "{\"agent\":\"lib/" + std::to_string(i % 97) + "\",\"n\":" +
            std::to_string(i * 7919 % 10007) + "},";
  }
  text.resize(size);
  return text;
}

// Compresses with `zlib`; the buffer is sized as the heartbeat code does.
int CompressText(ZLib* zlib, const std::string& text, Bytes* out) {
  // Input plus 0.1% plus 40 bytes: for 1000 bytes that is 1041, leaving room for the 10-byte
  // header, the 8-byte footer and deflate overhead.
  uLongf size = static_cast<uLongf>(text.size() + text.size() / 1000 + 40);
  out->resize(size);
  int status = zlib->Compress(out->data(), &size,
                              reinterpret_cast<const Bytef*>(text.data()),
                              text.size());
  out->resize(status == Z_OK ? size : 0);
  return status;
}

int UncompressBytes(ZLib* zlib, const Bytes& in, std::string* out,
                    uLongf space = 1 << 20) {
  // space defaults to 1 MiB; Uncompress replaces it with the number of bytes produced, which sizes
  // the copy on success.
  Bytes buffer(space);
  int status = zlib->Uncompress(buffer.data(), &space, in.data(), in.size());
  out->assign(buffer.begin(), buffer.begin() + (status == Z_OK ? space : 0));
  return status;
}

class GzipTest : public ::testing::Test {
 protected:
  // Gzip mode is set once per test object, so every test here writes and expects the gzip header
  // and footer.
  GzipTest() { zlib_.SetGzipHeaderMode(); }
  ZLib zlib_;
};

TEST_F(GzipTest, EmptyInputIsHeaderEmptyStreamAndZeroFooter) {
  Bytes out;
  ASSERT_EQ(CompressText(&zlib_, "", &out), Z_OK);
  EXPECT_EQ(out, (Bytes{0x1F, 0x8B, 0x08, 0x00,  // magic, deflate, no flags
                        0x00, 0x00, 0x00, 0x00,  // time 0
                        0x02, 0xFF,              // extra flags, OS unknown
                        0x03, 0x00,              // empty final fixed block
                        0, 0, 0, 0,              // CRC-32 of nothing
                        0, 0, 0, 0}));           // length 0
  std::string back = "x";
  EXPECT_EQ(UncompressBytes(&zlib_, out, &back), Z_OK);
  EXPECT_EQ(back, "");
}

TEST_F(GzipTest, RoundTripsAndReusesOneObject) {
  for (size_t size : {1u, 100u, 4096u, 300000u}) {
    std::string text = SampleText(size);
    Bytes compressed;
    ASSERT_EQ(CompressText(&zlib_, text, &compressed), Z_OK) << size;
    // Footer: CRC-32 and length, little-endian.
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uInt>(text.size()));
    // Only the low byte of the CRC is checked; GzipUncompressedLength reads the last four bytes as
    // the length.
    EXPECT_EQ(compressed[compressed.size() - 8], crc & 0xFF);
    EXPECT_EQ(ZLib::GzipUncompressedLength(compressed.data(), compressed.size()),
              size);
    std::string back;
    ASSERT_EQ(UncompressBytes(&zlib_, compressed, &back), Z_OK) << size;
    EXPECT_EQ(back, text);
  }
}

TEST_F(GzipTest, CorruptionsAreDataErrors) {
  const std::string text = SampleText(1000);
  Bytes good;
  ASSERT_EQ(CompressText(&zlib_, text, &good), Z_OK);
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"crc byte altered", good},
      {"length byte altered", good},
      {"9 trailing bytes", good},
      {"footer cut short", Bytes(good.begin(), good.end() - 1)},
      {"not gzip magic", good},
      {"method not deflate", good},
      {"header only", Bytes(good.begin(), good.begin() + 10)},
      {"header cut short", Bytes(good.begin(), good.begin() + 5)},
  };
  // Each case gets one change: a bit of the first CRC byte, a bit of the highest length byte, nine
  // zero bytes after the footer, a wrong second magic byte, and a compression method other than 8.
  cases[0].data[good.size() - 8] ^= 1;
  cases[1].data[good.size() - 1] ^= 1;
  cases[2].data.insert(cases[2].data.end(), 9, 0);
  cases[4].data[1] = 0x8C;
  cases[5].data[2] = 7;
  LogCapture log;
  for (const Case& c : cases) {
    std::string back;
    EXPECT_EQ(UncompressBytes(&zlib_, c.data, &back), Z_DATA_ERROR) << c.name;
  }
  // The same object still works afterwards.
  std::string back;
  EXPECT_EQ(UncompressBytes(&zlib_, good, &back), Z_OK);
  EXPECT_EQ(back, text);
}

TEST_F(GzipTest, TooSmallDestinationIsBufferErrorAndObjectStaysUsable) {
  const std::string text = SampleText(5000);
  // With 5000 bytes of input, sizes 5 and 10 fail the check that room must exceed the 10-byte
  // header, while 40 and 200 run out of room during deflate.
  for (uLongf space : {uLongf{5}, uLongf{10}, uLongf{40}, uLongf{200}}) {
    Bytes out(space);
    uLongf size = space;
    EXPECT_EQ(zlib_.Compress(out.data(), &size,
                             reinterpret_cast<const Bytef*>(text.data()),
                             text.size()),
              Z_BUF_ERROR)
        << space;
  }
  Bytes compressed;
  ASSERT_EQ(CompressText(&zlib_, text, &compressed), Z_OK);
  std::string back;
  // 4999 is one byte short of the text, so inflate fills the buffer with input still left; 5000
  // fits exactly.
  EXPECT_EQ(UncompressBytes(&zlib_, compressed, &back, 4999), Z_BUF_ERROR);
  EXPECT_EQ(UncompressBytes(&zlib_, compressed, &back, 5000), Z_OK);
  EXPECT_EQ(back, text);
}

TEST_F(GzipTest, ParsesOptionalHeaderFields) {
  Bytes raw;
  {
    std::string text = "hello";
    Bytes gz;
    ASSERT_EQ(CompressText(&zlib_, text, &gz), Z_OK);
    raw.assign(gz.begin() + 10, gz.end());  // deflate data and footer
  }
  // Flags 0x1E set extra, name, comment and header CRC, so every optional field comes before the
  // deflate data.
  Bytes header = {0x1F, 0x8B, 0x08,
                  0x1E,  // extra, name, comment, header CRC
                  0, 0, 0, 0, 0, 3,
                  2, 0, 'x', 'y',     // extra field of 2 bytes
                  'n', 0,             // name
                  'c', 'c', 0,        // comment
                  0xAB, 0xCD};        // header CRC (not checked)
  Bytes full = header;
  full.insert(full.end(), raw.begin(), raw.end());
  std::string back;
  EXPECT_EQ(UncompressBytes(&zlib_, full, &back), Z_OK);
  EXPECT_EQ(back, "hello");

  // Fed in one-byte pieces, the parser continues where it stopped.
  GzipHeaderParser parser;
  const uint8_t* end = nullptr;
  // Every byte but the last leaves the header incomplete, and the parser's state carries over
  // between calls.
  for (size_t i = 0; i + 1 < header.size(); ++i) {
    ASSERT_EQ(parser.ReadMore(&header[i], 1, &end),
              GzipHeaderParser::kIncompleteHeader) << i;
  }
  EXPECT_EQ(parser.ReadMore(&header.back(), 1, &end),
            GzipHeaderParser::kCompleteHeader);
  // header_end points just past the header, here the end of the one-byte piece.
  EXPECT_EQ(end, &header.back() + 1);

  LogCapture log;
  parser.Reset();
  // A negative length is refused by assertion before any byte is read.
  EXPECT_EQ(parser.ReadMore(header.data(), -1, &end),
            GzipHeaderParser::kInvalidHeader);
  EXPECT_THAT(log.At(kLogLevelAssert), ElementsAre("inbuf_len >= 0"));
}

// 3000 bytes go in as three 1000-byte chunks, then CompressChunkDone finishes the stream and
// appends the footer.
TEST_F(GzipTest, ChunkedRoundTripAndFooterBytesInLaterChunks) {
  const std::string text = SampleText(3000);
  Bytes compressed(4000);
  uLongf used = 0;
  for (size_t at = 0; at < text.size(); at += 1000) {
    uLongf size = compressed.size() - used;
    ASSERT_EQ(zlib_.CompressChunk(compressed.data() + used, &size,
                                  reinterpret_cast<const Bytef*>(&text[at]),
                                  1000),
              Z_OK);
    used += size;
  }
  uLongf size = compressed.size() - used;
  ASSERT_EQ(zlib_.CompressChunkDone(compressed.data() + used, &size), Z_OK);
  compressed.resize(used + size);

  // Split so that the footer arrives in pieces of 3 and 5 bytes.
  std::string back;
  Bytes out(4000);
  // The first piece, 7 bytes, ends inside the 10-byte header, so that call produces nothing; the
  // last two pieces carry 3 and 5 footer bytes.
  const size_t splits[] = {0, 7, 400, compressed.size() - 8,
                           compressed.size() - 5, compressed.size()};
  for (size_t i = 0; i + 1 < sizeof(splits) / sizeof(splits[0]); ++i) {
    uLongf out_size = out.size();
    ASSERT_EQ(zlib_.UncompressChunk(out.data(), &out_size,
                                    compressed.data() + splits[i],
                                    splits[i + 1] - splits[i]),
              Z_OK) << i;
    back.append(out.begin(), out.begin() + out_size);
  }
  // Checks that all 8 footer bytes arrived and that the CRC and length match the output.
  EXPECT_EQ(zlib_.UncompressChunkDone(), Z_OK);
  EXPECT_EQ(back, text);

  // A 9th byte after the stream end is refused.
  LogCapture log;
  uLongf out_size = out.size();
  // After UncompressChunkDone the object starts a fresh stream, so the whole stream, footer
  // included, is accepted again.
  ASSERT_EQ(zlib_.UncompressChunk(out.data(), &out_size, compressed.data(),
                                  compressed.size()),
            Z_OK);
  const Bytef extra = 0;
  out_size = out.size();
  EXPECT_EQ(zlib_.UncompressChunk(out.data(), &out_size, &extra, 1),
            Z_DATA_ERROR);
  EXPECT_EQ(log.At(kLogLevelDebug).size(), 1u);
}

TEST_F(GzipTest, UncompressGzipAndAllocateTrustsFooterOnlyUpToMaximum) {
  const std::string text = SampleText(2000);
  Bytes compressed;
  ASSERT_EQ(CompressText(&zlib_, text, &compressed), Z_OK);
  std::unique_ptr<Bytef[]> out;
  // 2000 equals the length stored in the footer, so the limit is met exactly.
  uLongf size = 2000;
  ASSERT_EQ(zlib_.UncompressGzipAndAllocate(&out, &size, compressed.data(),
                                            compressed.size()),
            Z_OK);
  EXPECT_EQ(std::string(out.get(), out.get() + size), text);

  LogCapture log;
  size = 1999;
  EXPECT_EQ(zlib_.UncompressGzipAndAllocate(&out, &size, compressed.data(),
                                            compressed.size()),
            Z_MEM_ERROR);
  EXPECT_FALSE(out);
  // Its last four bytes claim a length above 1000, so the header is parsed and found not to be
  // gzip.
  Bytes not_gzip = {'p', 'l', 'a', 'i', 'n', 0xFF, 0xFF, 0xFF, 0x7F};
  size = 1000;
  EXPECT_EQ(zlib_.UncompressGzipAndAllocate(&out, &size, not_gzip.data(),
                                            not_gzip.size()),
            Z_DATA_ERROR);
  EXPECT_THAT(log.At(kLogLevelDebug),
              ElementsAre("Uncompressed size 2000 exceeds maximum expected "
                          "size 1999",
                          "Attempted to un-gzip data that is not gzipped."));

  // A footer that lies about the length is caught by the footer check.
  Bytes lying = compressed;
  // The two low length bytes become 10 and 0; since 2000 fits in two bytes, the claimed length is
  // now 10, the buffer is too small, and decompression fails.
  lying[lying.size() - 4] = 10;
  lying[lying.size() - 3] = 0;
  size = 1 << 20;
  EXPECT_NE(zlib_.UncompressGzipAndAllocate(&out, &size, lying.data(),
                                            lying.size()),
            Z_OK);
  EXPECT_FALSE(out);

  // A ZLib that is not in gzip mode refuses this call.
  ZLib plain;
  EXPECT_EQ(plain.UncompressGzipAndAllocate(&out, &size, compressed.data(),
                                            compressed.size()),
            Z_VERSION_ERROR);
  // Four bytes or fewer hold no length, so 0 is returned.
  EXPECT_EQ(ZLib::GzipUncompressedLength(compressed.data(), 4), 0u);
}

TEST(ZLibTest, ZlibAndRawModesWithLevelsAndDictionary) {
  const std::string text = SampleText(10000);
  static const Bytef kDictionary[] = "{\"agent\":\"lib/\",\"n\":";
  struct Case {
    const char* name;
    bool no_header;
    int level;
    bool dictionary;
  } cases[] = {
      {"zlib default", false, -1, false},
      {"zlib level 1", false, 1, false},
      {"zlib level 9", false, 9, false},
      {"raw", true, 6, false},
      {"zlib dictionary", false, 6, true},
  };
  ZLib zlib;  // one object through all settings
  for (const Case& c : cases) {
    zlib.SetNoHeaderMode(c.no_header);
    // The dictionary setting persists across calls, so cases without one clear it explicitly.
    zlib.SetDictionary(c.dictionary ? kDictionary : nullptr,
                       c.dictionary ? sizeof(kDictionary) - 1 : 0);
    zlib.SetCompressionLevel(c.level);
    Bytes compressed;
    ASSERT_EQ(CompressText(&zlib, text, &compressed), Z_OK) << c.name;
    if (!c.no_header) {
      // 0x78 is the zlib header byte for deflate with a 32 KB window.
      EXPECT_EQ(compressed[0], 0x78) << c.name;  // zlib header
    }
    std::string back;
    ASSERT_EQ(UncompressBytes(&zlib, compressed, &back), Z_OK) << c.name;
    EXPECT_EQ(back, text) << c.name;
    // Cut short, the stream cannot finish.
    compressed.resize(compressed.size() / 2);
    EXPECT_NE(UncompressBytes(&zlib, compressed, &back), Z_OK) << c.name;
  }
}

TEST(ZLibTest, DictionaryWithoutZlibHeaderIsAnAssertion) {
  LogCapture log;
  static const Bytef kDictionary[] = "dict";
  ZLib zlib;
  zlib.SetDictionary(kDictionary, 4);
  // Gzip mode turns on no-header mode, which cannot carry a preset dictionary, so the check logs
  // an assertion.
  zlib.SetGzipHeaderMode();
  EXPECT_THAT(log.At(kLogLevelAssert),
              ElementsAre("Incompatible params: require zlib headers with "
                          "preset dictionary"));
}

TEST(ZLibTest, StreamEndIsReportedOnlyWhenAsked) {
  ZLib zlib;
  Bytes compressed;
  ASSERT_EQ(CompressText(&zlib, "abc", &compressed), Z_OK);
  // Without this call a finished stream is reported as Z_OK.
  zlib.SetDontHideStreamEnd();
  std::string back;
  Bytes buffer(10);
  uLongf size = buffer.size();
  EXPECT_EQ(zlib.Uncompress(buffer.data(), &size, compressed.data(),
                            compressed.size()),
            Z_STREAM_END);
  EXPECT_EQ(size, 3u);
}

}  // namespace
}  // namespace nimbus
