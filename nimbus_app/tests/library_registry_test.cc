/*
 * Tests the process-wide library registry that App::GetUserAgent reads from. It covers built-in
 * registration, re-registration warnings, turning a user-agent string into entries, the choice of
 * outer SDK, deletion and concurrent use. The fixture deletes the registry before and after each
 * test, so every test starts empty and leaves nothing behind. Warnings are read through
 * LogCapture, which replaces the log callback while it lives.
 */
#include "nimbus_app/library_registry.h"

#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nimbus_app/app.h"
#include "nimbus_app/tests/log_capture.h"

namespace nimbus {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogCapture;

// The expected user-agent text once the built-ins are registered: name/version words sorted by
// name and separated by single spaces.
constexpr char kBuiltInAgent[] =
    "nimbus-cpp/12.7.0 nimbus-cpp-arch/x86_64 "
    "nimbus-cpp-buildsrc/github_action_built nimbus-cpp-os/windows "
    "nimbus-cpp-stl/MD";

class LibraryRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteLibraryRegistry(); }
  void TearDown() override { DeleteLibraryRegistry(); }
};

// Byte order puts "Zeta" first because 'Z' is 0x5A and 'n' is 0x6E.
TEST_F(LibraryRegistryTest, UserAgentListsLibrariesInByteOrder) {
  EXPECT_STREQ(App::GetUserAgent(), "");
  RegisterBuiltInLibraries();
  EXPECT_STREQ(App::GetUserAgent(), kBuiltInAgent);
  App::RegisterLibrary("vireo-nimbus-core", "3.15.2", nullptr);
  EXPECT_EQ(std::string(App::GetUserAgent()),
            std::string(kBuiltInAgent) + " vireo-nimbus-core/3.15.2");
  // Upper case sorts before lower case.
  App::RegisterLibrary("Zeta", "1", nullptr);
  EXPECT_THAT(App::GetUserAgent(), ::testing::StartsWith("Zeta/1 nimbus"));
}

// Once a registry holds its built-ins, calling RegisterBuiltInLibraries again neither restores an
// overridden value nor logs anything.
TEST_F(LibraryRegistryTest, BuiltInsAreRegisteredOncePerRegistry) {
  RegisterBuiltInLibraries();
  App::RegisterLibrary("nimbus-cpp-os", "linux", nullptr);
  LogCapture log;
  RegisterBuiltInLibraries();  // Does not put "windows" back.
  EXPECT_EQ(GetLibraryVersion("nimbus-cpp-os"), "linux");
  EXPECT_THAT(log.entries(), IsEmpty());
}

// Registering the same version again is silent and leaves the text as it was. A different version
// logs one warning that names both versions and then replaces the entry.
TEST_F(LibraryRegistryTest, ReRegistration) {
  RegisterBuiltInLibraries();
  LogCapture log;
  App::RegisterLibrary("nimbus-cpp", "12.7.0", nullptr);
  EXPECT_THAT(log.entries(), IsEmpty());
  EXPECT_STREQ(App::GetUserAgent(), kBuiltInAgent);

  App::RegisterLibrary("nimbus-cpp", "13.0.0", nullptr);
  EXPECT_THAT(log.At(kLogLevelWarning),
              ElementsAre("Library nimbus-cpp is already registered with "
                          "version 12.7.0. This will be overridden with "
                          "version 13.0.0."));
  EXPECT_THAT(App::GetUserAgent(), ::testing::StartsWith("nimbus-cpp/13.0.0 "));

  // An entry with an empty version is replaced silently.
  log.Clear();
  App::RegisterLibrary("bare", "", nullptr);
  App::RegisterLibrary("bare", "2", nullptr);
  EXPECT_THAT(log.entries(), IsEmpty());
  EXPECT_EQ(GetLibraryVersion("bare"), "2");
}

// Words are split on runs of spaces, and the first '/' in a word separates the name from the
// version. "b/2/x" keeps "2/x" as its version, and "c" gets an empty version but still appears as
// "c/". An unknown name returns "".
TEST_F(LibraryRegistryTest, RegistersWordsOfAUserAgent) {
  LogCapture log;
  RegisterLibrariesFromUserAgent("  a/1   b/2/x  c ");
  EXPECT_EQ(GetLibraryVersion("a"), "1");
  EXPECT_EQ(GetLibraryVersion("b"), "2/x");
  EXPECT_EQ(GetLibraryVersion("c"), "");
  EXPECT_EQ(GetLibraryVersion("unknown"), "");
  EXPECT_STREQ(App::GetUserAgent(), "a/1 b/2/x c/");
  // A later change among unchanged words still rebuilds the text.
  RegisterLibrariesFromUserAgent("a/1 b/3");
  EXPECT_STREQ(App::GetUserAgent(), "a/1 b/3 c/");
  EXPECT_THAT(log.At(kLogLevelWarning), ElementsAre(::testing::HasSubstr(
                                            "Library b is already registered "
                                            "with version 2/x.")));
  // Empty and null input register nothing and leave the text as it was.
  RegisterLibrariesFromUserAgent("");
  RegisterLibrariesFromUserAgent(nullptr);
  EXPECT_STREQ(App::GetUserAgent(), "a/1 b/3 c/");
}

// The outputs start as "stale" to show that they are overwritten with empty values when nothing
// qualifies. nimbus-unity wins over nimbus-mono, which wins over nimbus-cpp, and an entry with an
// empty version is passed over.
TEST_F(LibraryRegistryTest, OuterSdkFollowsPriority) {
  std::string name = "stale", version = "stale";
  GetOuterSdkAndVersion(&name, &version);
  EXPECT_EQ(name, "");
  EXPECT_EQ(version, "");

  RegisterBuiltInLibraries();
  GetOuterSdkAndVersion(&name, &version);
  EXPECT_EQ(name, "nimbus-cpp");
  EXPECT_EQ(version, "12.7.0");

  App::RegisterLibrary("nimbus-unity", "", nullptr);  // Empty: skipped.
  App::RegisterLibrary("nimbus-mono", "5", nullptr);
  GetOuterSdkAndVersion(&name, &version);
  EXPECT_EQ(name, "nimbus-mono");
  App::RegisterLibrary("nimbus-unity", "11.2", nullptr);
  GetOuterSdkAndVersion(&name, &version);
  EXPECT_EQ(name, "nimbus-unity");
  EXPECT_EQ(version, "11.2");
}

// Deletion empties the registry and also forgets that the built-ins were registered, so the next
// RegisterBuiltInLibraries adds them again.
TEST_F(LibraryRegistryTest, DeletionStartsFromAnEmptyRegistry) {
  RegisterBuiltInLibraries();
  App::RegisterLibrary("vireo-nimbus-core", "3.15.2", nullptr);
  DeleteLibraryRegistry();
  EXPECT_STREQ(App::GetUserAgent(), "");
  EXPECT_EQ(GetLibraryVersion("nimbus-cpp"), "");
  // The built-ins come back, the wrapper's entry does not.
  RegisterBuiltInLibraries();
  EXPECT_STREQ(App::GetUserAgent(), kBuiltInAgent);
}

// Four threads each register 50 names, lib0 to lib49, lib100 to lib149 and so on up to lib349,
// while also calling RegisterBuiltInLibraries and reading the agent text. The first and last names
// and one built-in are checked at the end.
TEST_F(LibraryRegistryTest, ConcurrentRegistrationsAllLand) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        const std::string name = "lib" + std::to_string(t * 100 + i);
        App::RegisterLibrary(name.c_str(), "1", nullptr);
        RegisterBuiltInLibraries();
        (void)App::GetUserAgent();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(GetLibraryVersion("lib0"), "1");
  EXPECT_EQ(GetLibraryVersion("lib349"), "1");
  EXPECT_EQ(GetLibraryVersion("nimbus-cpp"), "12.7.0");
}

}  // namespace
}  // namespace nimbus
