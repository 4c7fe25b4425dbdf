/*
 * Tests the text conversions between UTF-8 and the native string type, SplitString, and
 * AppDataDir, which composes and optionally creates a folder under the per-user data folder. The
 * conversion tests check the replacing and strict forms, then swap in failing primitives with
 * filesystem_internal::SetConversionFunctions to reach the error paths. The AppDataDir fixture
 * points the data folder at a scratch directory in SetUp and clears the override in TearDown, so
 * no test writes to the real folder.
 */
#include "nimbus_app/filesystem.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nimbus_app/filesystem_internal.h"
#include "nimbus_app/tests/app_core_test_support.h"

namespace nimbus {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::ScratchDir;

// Builds an expected NativeString from UTF-16 code units, one NativeChar per unit; for example
// {0xD83D, 0xDE00} gives a two-unit surrogate pair.
NativeString Units(std::initializer_list<char16_t> units) {
  NativeString text;
  for (char16_t unit : units) text.push_back(static_cast<NativeChar>(unit));
  return text;
}

// Each case is checked twice. The lenient Utf8ToNative must return the table's value and must not
// write to error. Utf8ToNativeStrict must succeed exactly when that value holds no U+FFFD, and
// must then produce the same text.
TEST(Utf8ToNativeTest, ConvertsAndReplacesMalformedInput) {
  const struct {
    const char* name;
    std::string utf8;
    NativeString native;
  } cases[] = {
      {"ascii", "abc", Units({'a', 'b', 'c'})},
      {"embedded zero", std::string("a\0b", 3), Units({'a', 0, 'b'})},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       Units({0xE9, 0x20AC, 0xD83D, 0xDE00})},
      // Each maximal malformed part becomes one U+FFFD.
      {"stray continuation", "a\x80z", Units({'a', 0xFFFD, 'z'})},
      {"invalid lead byte", "\xFF", Units({0xFFFD})},
      {"truncated three bytes", "\xE2\x82z", Units({0xFFFD, 'z'})},
      {"truncated at end", "a\xF0\x9F\x98", Units({'a', 0xFFFD})},
      {"overlong slash", "\xC0\xAF", Units({0xFFFD, 0xFFFD})},
      {"overlong three bytes", "\xE0\x80\xAF",
       Units({0xFFFD, 0xFFFD, 0xFFFD})},
      {"encoded surrogate", "\xED\xA0\x80", Units({0xFFFD, 0xFFFD, 0xFFFD})},
      {"above U+10FFFF", "\xF4\x90\x80\x80",
       Units({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},
      {"largest code point", "\xF4\x8F\xBF\xBF", Units({0xDBFF, 0xDFFF})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = "untouched";
    EXPECT_EQ(Utf8ToNative(c.utf8, &error), c.native);
    EXPECT_EQ(error, "untouched");
    NativeString strict;
    // A case counts as malformed when its expected output contains U+FFFD, so no case here can be
    // valid input that itself encodes U+FFFD.
    const bool replaced =
        c.native.find(static_cast<NativeChar>(0xFFFD)) != NativeString::npos;
    EXPECT_EQ(Utf8ToNativeStrict(c.utf8, &strict), !replaced);
    if (!replaced) {
      EXPECT_EQ(strict, c.native);
    }
  }
}

// An unpaired surrogate becomes one three-byte U+FFFD, whether it stands alone, ends the text or
// comes in the wrong order. A proper high-low pair becomes a single four-byte sequence.
TEST(NativeToUtf8Test, ConvertsAndReplacesUnpairedSurrogates) {
  const struct {
    const char* name;
    NativeString native;
    std::string utf8;
  } cases[] = {
      {"ascii", Units({'o', 'k'}), "ok"},
      {"pair", Units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {"bmp", Units({0xE9, 0x20AC}), "\xC3\xA9\xE2\x82\xAC"},
      {"lone high", Units({0xD800, 'a'}), "\xEF\xBF\xBD" "a"},
      {"lone high at end", Units({'a', 0xDBFF}), "a\xEF\xBF\xBD"},
      {"lone low", Units({0xDC00}), "\xEF\xBF\xBD"},
      {"reversed pair", Units({0xDE00, 0xD83D}),
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = "untouched";
    EXPECT_EQ(NativeToUtf8(c.native, &error), c.utf8);
    EXPECT_EQ(error, "untouched");
  }
}

// The pointer overload with length 0 counts as empty input too, and neither call writes to error.
TEST(ConversionTest, EmptyInputLeavesTheErrorAlone) {
  std::string error = "untouched";
  EXPECT_EQ(Utf8ToNative("", &error), NativeString());
  EXPECT_EQ(NativeToUtf8(nullptr, 0, &error), "");
  EXPECT_EQ(error, "untouched");
}

// Stand-in primitives for the failure paths well-formed calls never take.
int FailSizeQuery8(const char*, int, NativeChar*, int, unsigned* last_error) {
  *last_error = 1113;  // No mapping for the Unicode character.
  // Zero together with a set last_error is the failure signal that the conversion code reports as
  // "failed with code 1113".
  return 0;
}
int FailSizeQuery16(const NativeChar*, int, char*, int, unsigned* last_error) {
  *last_error = 1113;
  return 0;
}
// Claims one unit more than it was allowed to write.
int Overrun8(const char*, int, NativeChar* out, int capacity, unsigned*) {
  // A capacity of 0 marks the size query. Answering 2 makes the caller pass capacity 2 on the next
  // call, and the returned 2 + 1 = 3 is the number in the expected "MultiByteToWideChar returned
  // 3".
  if (capacity == 0) return 2;
  out[0] = 'x';
  return capacity + 1;
}
// Writes past the capacity it was given.
int Overrun16(const NativeChar*, int, char* out, int capacity, unsigned*) {
  if (capacity == 0) return 1;
  out[0] = 'x';
  out[1] = 'y';
  return 1;
}

TEST(ConversionTest, FailuresOfThePrimitivesAreReported) {
  namespace fsi = filesystem_internal;
  const struct {
    const char* name;
    fsi::ConversionFunctions functions;
    std::string to_native_error;
    std::string to_utf8_error;
  } cases[] = {
      {"size query fails", {FailSizeQuery8, FailSizeQuery16},
       "Utf8ToNative failed with code 1113",
       "NativeToUtf8 failed with code 1113"},
      {"conversion overruns", {Overrun8, Overrun16},
       "Utf8ToNative failed: MultiByteToWideChar returned 3",
       "NativeToUtf8 failed: WideCharToMultiByte returned 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fsi::ConversionFunctions previous =
        fsi::SetConversionFunctions(c.functions);
    std::string error;
    EXPECT_EQ(Utf8ToNative("ab", &error), NativeString());
    EXPECT_EQ(error, c.to_native_error);
    EXPECT_EQ(Utf8ToNative("ab"), NativeString());  // No error output.
    EXPECT_EQ(NativeToUtf8(Units({'a'}), &error), "");
    EXPECT_EQ(error, c.to_utf8_error);
    fsi::SetConversionFunctions(previous);
  }
}

// Calls the Utf8ToUtf16 primitive directly. Three input units into a two-unit buffer fail with the
// insufficient-buffer code, and an input length of zero is an invalid parameter. A null output
// with capacity 0 is a size query that returns the 3 units needed.
TEST(ConversionTest, PrimitivesCheckTheirArguments) {
  namespace fsi = filesystem_internal;
  unsigned last_error = 0;
  NativeChar out[2];
  EXPECT_EQ(fsi::Utf8ToUtf16("abc", 3, out, 2, &last_error), 0);
  EXPECT_EQ(last_error, fsi::kErrorInsufficientBuffer);
  EXPECT_EQ(fsi::Utf8ToUtf16("abc", 0, nullptr, 0, &last_error), 0);
  EXPECT_EQ(last_error, fsi::kErrorInvalidParameter);
  EXPECT_EQ(fsi::Utf8ToUtf16("abc", 3, nullptr, 0, &last_error), 3);
}

// Repeated, leading and trailing separators produce no empty pieces, so "///" and "" both give an
// empty list.
TEST(SplitStringTest, DropsEmptyPieces) {
  const struct {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a//b/", {"a", "b"}},
      {"//a", {"a"}},
      {"abc", {"abc"}},
      {"///", {}},
      {"", {}},
      {"nimbus-heartbeat/sub", {"nimbus-heartbeat", "sub"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitString(c.text, '/'), c.pieces) << c.text;
  }
}

// Points the per-user data folder at a scratch directory.
class AppDataDirTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test runs against an empty data-folder
  // path.
  void SetUp() override {
    ASSERT_FALSE(data_home_.path().empty());
    SetLocalAppDataFolderForTesting(data_home_.path());
  }
  // TearDown runs after failed tests as well, so the override set in SetUp is always replaced.
  void TearDown() override { SetLocalAppDataFolderForTesting(""); }

  ScratchDir data_home_;
};

// Null and empty names produce the same message, and a name with a backslash is refused. A nullptr
// error output must still give an empty result without a crash.
TEST_F(AppDataDirTest, RejectsBadNames) {
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {nullptr, "AppDataDir failed: no app_name provided"},
      {"", "AppDataDir failed: no app_name provided"},
      {"a\\b",
       "AppDataDir failed: app_name should not contain backward slashes"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(AppDataDir(c.name, true, &error), "");
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(AppDataDir(c.name, true, nullptr), "");
  }
}

// The second call finds the directory that the first call made and returns the same path, and
// error is still untouched after both calls.
TEST_F(AppDataDirTest, CreatesTheDirectoryOnceAndFindsItAgain) {
  const std::string expected = data_home_.Join("nimbus-heartbeat");
  std::string error = "untouched";
  EXPECT_EQ(AppDataDir("nimbus-heartbeat", true, &error), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_EQ(AppDataDir("nimbus-heartbeat", true, &error), expected);
  EXPECT_EQ(error, "untouched");

  // The double slash collapses as in SplitString, and both levels are created.
  EXPECT_EQ(AppDataDir("a//b", true, &error), data_home_.Join("a/b"));
  EXPECT_TRUE(std::filesystem::is_directory(data_home_.Join("a/b")));
  // Without `create` the path is only composed.
  EXPECT_EQ(AppDataDir("not/made", false, &error),
            data_home_.Join("not/made"));
  // The test checks the first level "not", so it shows that nothing at all was made.
  EXPECT_FALSE(std::filesystem::exists(data_home_.Join("not")));
}

// A regular file where a folder piece belongs stops creation, and the message names the blocking
// path followed by the reason.
TEST_F(AppDataDirTest, FileInTheWayIsReported) {
  data_home_.Write("taken", "a file");
  std::string error;
  EXPECT_EQ(AppDataDir("taken/sub", true, &error), "");
  EXPECT_EQ(error, "Could not create directory " + data_home_.Join("taken") +
                       ": non-directory already exists");
}

// Folders are created one piece at a time. "made" exists before the 300-character piece fails and
// is not removed, and the error names the full failed path with no reason suffix.
TEST_F(AppDataDirTest, CreationFailureLeavesEarlierDirectories) {
  // A piece longer than any file name the system allows cannot be made.
  const std::string too_long(300, 'x');
  std::string error;
  EXPECT_EQ(AppDataDir(("made/" + too_long).c_str(), true, &error), "");
  EXPECT_EQ(error, "Could not create directory " +
                       data_home_.Join("made/" + too_long));
  EXPECT_TRUE(std::filesystem::is_directory(data_home_.Join("made")));
}

}  // namespace
}  // namespace nimbus
