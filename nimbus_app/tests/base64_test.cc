/*
 * Tests the Base64 helpers: four encoders that differ in padding and in alphabet (standard or
 * URL-safe), one decoder that accepts either alphabet, and the two size helpers. Each test walks a
 * table of cases and checks every function against it. Failed calls must leave the output empty,
 * and the same string may be both input and output.
 */
#include "nimbus_app/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace nimbus {
namespace {

// Each input goes through all four encoders, and GetBase64EncodedSize must equal the padded
// length. For example "fo" has 16 bits, which fill three six-bit characters "Zm8", and one "="
// pads that to four.
TEST(Base64Test, EncodersFollowAlphabetAndPadding) {
  struct Case {
    std::string input;
    const char* standard;
    const char* padded;
    const char* url_safe;
    const char* url_safe_padded;
  } cases[] = {
      // RFC 4648 test vectors.
      {"", "", "", "", ""},
      {"f", "Zg", "Zg==", "Zg", "Zg=="},
      {"fo", "Zm8", "Zm8=", "Zm8", "Zm8="},
      {"foo", "Zm9v", "Zm9v", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg", "Zm9vYg==", "Zm9vYg", "Zm9vYg=="},
      {"fooba", "Zm9vYmE", "Zm9vYmE=", "Zm9vYmE", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy"},
      // The two alphabets differ in the last two characters only.
      {"\xFB\xFF\xBF", "+/+/", "+/+/", "-_-_", "-_-_"},
      {std::string("\0\0", 2), "AAA", "AAA=", "AAA", "AAA="},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(Base64Encode(c.input, &out));
    EXPECT_EQ(out, c.standard);
    ASSERT_TRUE(Base64EncodeWithPadding(c.input, &out));
    EXPECT_EQ(out, c.padded);
    ASSERT_TRUE(Base64EncodeUrlSafe(c.input, &out));
    EXPECT_EQ(out, c.url_safe);
    ASSERT_TRUE(Base64EncodeUrlSafeWithPadding(c.input, &out));
    EXPECT_EQ(out, c.url_safe_padded);
    EXPECT_EQ(GetBase64EncodedSize(c.input.size()),
              std::string(c.padded).size());
    // Every encoding decodes back.
    for (const char* encoded : {c.standard, c.padded, c.url_safe}) {
      std::string decoded;
      ASSERT_TRUE(Base64Decode(encoded, &decoded)) << encoded;
      EXPECT_EQ(decoded, c.input) << encoded;
    }
  }
}

// Length 5 is refused because 5 mod 4 = 1 leaves a single six-bit character, too few for a byte.
// "Zh" is refused because "Zg" already carries the whole of "f", so any other last character sets
// bits beyond the byte.
TEST(Base64Test, DecoderIsLenientAboutAlphabetButNotAboutBits) {
  struct Case {
    const char* input;
    bool ok;
    std::string expected;
  } cases[] = {
      {"+/-_", true, "\xFB\xFF\xBF"},  // alphabets mixed
      {"Zm9vYg", true, "foob"},
      {"Zm9vYg==", true, "foob"},
      {"Zm8", true, "fo"},
      {"Zm9vY", false, ""},      // length 5: one character left over
      {"Zh", false, ""},         // 'h' leaves non-zero bits after "f"
      {"Zh==", false, ""},
      {"Zm9=", false, ""},       // '9' leaves non-zero bits after "fo"
      {"Zg==Zg==", false, ""},   // padding before the last group
      {"Z===", false, ""},       // "=" in the second position
      {"Zg=a", false, ""},       // "=" then data
      {"Zm9v!A==", false, ""},   // not in either alphabet
      {"Zm9v\xC3\xA9==", false, ""},
  };
  for (const Case& c : cases) {
    // Pre-filled so the check below proves that a failed decode empties the output rather than
    // leaving the old text in it.
    std::string out = "previous content";
    EXPECT_EQ(Base64Decode(c.input, &out), c.ok) << c.input;
    EXPECT_EQ(out, c.ok ? c.expected : "") << c.input;
  }
}

// A null output pointer makes encode and decode return false. Passing the same string as input and
// output converts it in place.
TEST(Base64Test, NullOutputInPlaceAndSizes) {
  EXPECT_FALSE(Base64Encode("x", nullptr));
  EXPECT_FALSE(Base64Decode("eA", nullptr));
  std::string text = "foobar";
  ASSERT_TRUE(Base64EncodeUrlSafe(text, &text));
  EXPECT_EQ(text, "Zm9vYmFy");
  ASSERT_TRUE(Base64Decode(text, &text));
  EXPECT_EQ(text, "foobar");

  // The expected sizes follow from six bits per character once padding is dropped: 6 characters
  // give 36 bits, which is 4 whole bytes, and 7 characters give 42 bits, which is 5 bytes.
  size_t size = 0;
  EXPECT_TRUE(GetBase64DecodedSize("Zm9vYg==", &size));
  EXPECT_EQ(size, 4u);
  EXPECT_TRUE(GetBase64DecodedSize("Zm9vYmE", &size));
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(GetBase64DecodedSize("Zm9vY", &size));
}

}  // namespace
}  // namespace nimbus
