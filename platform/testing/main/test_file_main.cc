// The entry point of a folder's test program, which holds the tests of
// every test file of the folder in one executable (one link instead of one
// per file). ctest still runs each file on its own, in a process of its
// own, by naming it:
//
//   messaging_tests --test_file=standard_codec_test.cc
//
// runs exactly the tests defined in that file (by the file each test was
// declared in, so test names need not follow the file's name). A file that
// defines no test here fails: a ctest entry must not pass because its tests
// went missing. Without --test_file the program runs everything, like any
// GoogleTest program; a --gtest_filter given beside --test_file wins.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kTestFileFlag = "--test_file=";

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The filter naming every test declared in <file>; empty when there is none.
std::string FilterForFile(std::string_view file) {
  std::string filter;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      if (BaseName(test.file()) != file) continue;
      if (!filter.empty()) filter += ':';
      filter += suite.name();
      filter += '.';
      filter += test.name();
    }
  }
  return filter;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  std::string_view file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, kTestFileFlag.size()) == kTestFileFlag) {
      file = argument.substr(kTestFileFlag.size());
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  if (!file.empty()) {
    const std::string filter = FilterForFile(file);
    if (filter.empty()) {
      std::fprintf(stderr, "%s: no test is declared in %.*s\n", argv[0],
                   static_cast<int>(file.size()), file.data());
      return 1;
    }
    // A filter given beside it wins: a death test's child process gets
    // both, its filter naming the one test it runs.
    if (GTEST_FLAG_GET(filter) == "*") GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
