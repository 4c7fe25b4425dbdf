#include "nimbus_app/app_options.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nimbus_app/app.h"
#include "nimbus_app/tests/app_core_test_support.h"
#include "nimbus_app/tests/log_capture.h"

namespace nimbus {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing_support::ScopedCurrentDir;
using testing_support::ScratchDir;

// A console file with two clients: only the second names a package. It also
// carries keys the schema does not declare (oauth details, "linked_clients",
// "messaging_service", nested objects and arrays).
constexpr char kTwoClients[] = R"({
  "project_info": {
    "project_number": "123456789012",
    "nimbus_url": "https://demo-project.nimbusio.com",
    "project_id": "demo-project",
    "storage_bucket": "demo-project.storage.example.com",
    "console_extra": {"nested": [1, 2, {"deep": true}]}
  },
  "client": [
    {
      "client_info": {"mobile_app_id": "1:123:mobile:first"},
      "api_key": [{"current_key": "first-key"}]
    },
    {
      "client_info": {
        "mobile_app_id": "1:123:mobile:second",
        "mobile_client_info": {"package_name": "com.example.second"}
      },
      "oauth_client": [
        {"client_id": "abc.apps.example.com", "client_type": 3}
      ],
      "api_key": [{"other": "x"}, {"current_key": "second-key"}],
      "services": {
        "analytics_service": {
          "status": 2,
          "analytics_property": {"tracking_id": "TRK-1-2"}
        },
        "messaging_service": {
          "status": 1,
          "linked_clients": []
        }
      }
    }
  ],
  "configuration_version": "1"
})";

constexpr char kNoProjectInfo[] = R"({
  "client": [{"client_info": {"mobile_app_id": "id",
              "mobile_client_info": {"package_name": "p"}}}]
})";

constexpr char kNoNimbusUrl[] = R"({
  "project_info": {"project_number": "1", "project_id": "pid",
                   "storage_bucket": "b"},
  "client": [{"client_info": {"mobile_app_id": "id",
              "mobile_client_info": {"package_name": "p"}},
              "api_key": [{"current_key": "k"}]}]
})";

constexpr char kNoMobileAppId[] = R"({
  "project_info": {"nimbus_url": "u", "project_id": "pid",
                   "storage_bucket": "b"},
  "client": [{"client_info": {"mobile_client_info": {"package_name": "p"}},
              "api_key": [{"current_key": "k"}]}]
})";

constexpr char kNoQualifyingClient[] = R"({
  "project_info": {"nimbus_url": "u", "project_id": "pid",
                   "storage_bucket": "b"},
  "client": [{"client_info": {"mobile_app_id": "id"},
              "api_key": [{"current_key": "k"}]}]
})";

constexpr char kParseErrorPrefix[] = "Failed to parse Nimbus config: ";
constexpr char kParseErrorSuffix[] =
    ". Check the config string passed to App::CreateFromJsonConfig()";
constexpr char kNoClientError[] =
    "'client' data (oauth client ID, API key etc.) not found in Nimbus "
    "config.";

std::string NotSet(const char* label) {
  return std::string(label) + " not set in the Nimbus config.";
}

struct Fields {
  std::string package_name, api_key, app_id, database_url,
      analytics_tracking_id, messaging_sender_id, storage_bucket, project_id;
};

Fields FieldsOf(const AppOptions& o) {
  return {o.package_name(),        o.api_key(),
          o.app_id(),              o.database_url(),
          o.analytics_tracking_id(), o.messaging_sender_id(),
          o.storage_bucket(),      o.project_id()};
}

void ExpectFields(const Fields& expected, const AppOptions& actual) {
  const Fields got = FieldsOf(actual);
  EXPECT_EQ(expected.package_name, got.package_name);
  EXPECT_EQ(expected.api_key, got.api_key);
  EXPECT_EQ(expected.app_id, got.app_id);
  EXPECT_EQ(expected.database_url, got.database_url);
  EXPECT_EQ(expected.analytics_tracking_id, got.analytics_tracking_id);
  EXPECT_EQ(expected.messaging_sender_id, got.messaging_sender_id);
  EXPECT_EQ(expected.storage_bucket, got.storage_bucket);
  EXPECT_EQ(expected.project_id, got.project_id);
}

TEST(LoadFromJsonConfigTest, ReadsConsoleFiles) {
  struct Case {
    const char* name;
    const char* json;
    Fields expected;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"second client qualifies, unknown keys skipped",
       kTwoClients,
       {"com.example.second", "second-key", "1:123:mobile:second",
        "https://demo-project.nimbusio.com", "TRK-1-2", "123456789012",
        "demo-project.storage.example.com", "demo-project"},
       {},
       {}},
      {"no nimbus_url",
       kNoNimbusUrl,
       {"p", "k", "id", "", "", "1", "b", "pid"},
       {},
       {NotSet("Database URL")}},
      {"no mobile_app_id",
       kNoMobileAppId,
       {"p", "k", "", "u", "", "", "b", "pid"},
       {},
       {NotSet("App ID")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::unique_ptr<AppOptions> options(
        AppOptions::LoadFromJsonConfig(c.json));
    ASSERT_NE(options, nullptr);
    ExpectFields(c.expected, *options);
    EXPECT_EQ(log.At(kLogLevelError), c.errors);
    EXPECT_EQ(log.At(kLogLevelWarning), c.warnings);
  }
}

TEST(LoadFromJsonConfigTest, MissingSectionsFailWithTheirMessages) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  };
  const std::vector<std::string> all_unset = {
      NotSet("Database URL"), NotSet("Storage bucket"), NotSet("Project ID"),
      NotSet("API key"), NotSet("App ID")};
  const Case cases[] = {
      // The clients are not examined without project_info.
      {"no project_info", kNoProjectInfo,
       {"'project_info' not found in Nimbus config."}, all_unset},
      {"no client names a package", kNoQualifyingClient, {kNoClientError},
       {NotSet("API key"), NotSet("App ID")}},
      {"empty object", "{}", {"'project_info' not found in Nimbus config."},
       all_unset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(AppOptions::LoadFromJsonConfig(c.json), nullptr);
    EXPECT_EQ(log.At(kLogLevelError), c.errors);
    EXPECT_EQ(log.At(kLogLevelWarning), c.warnings);
  }
}

TEST(LoadFromJsonConfigTest, BadTextFailsWithAParseError) {
  const std::string deep_known =
      R"({"project_info": {"project_id": "x"}, "client": [)" +
      std::string(100, '[') + std::string(100, ']') + "]}";
  const std::string deep_unknown = R"({"unknown": )" +
                                   std::string(100000, '[') +
                                   std::string(100000, ']') + "}";
  const char* const cases[] = {
      "",
      "{",
      "not json at all",
      R"({"project_info": {"project_id": "x")",      // truncated
      R"({"project_info": {"project_id": 12}})",     // wrong type
      R"({"project_info": {"project_id": "\xff\xfe"}})",  // not UTF-8
      R"({"project_info": {}} trailing)",
      // Schema text and directives are not accepted in a configuration.
      R"(table Evil { a:int; } root_type Evil; {"a": 1})",
      R"(include "/etc/passwd"; {})",
      deep_known.c_str(),
      deep_unknown.c_str(),
  };
  for (const char* json : cases) {
    SCOPED_TRACE(std::string(json).substr(0, 60));
    LogCapture log;
    AppOptions options;
    options.set_client_id("kept");
    EXPECT_EQ(AppOptions::LoadFromJsonConfig(json, &options), nullptr);
    const std::vector<std::string> errors = log.At(kLogLevelError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::StartsWith(kParseErrorPrefix));
    EXPECT_THAT(errors[0], ::testing::EndsWith(kParseErrorSuffix));
    EXPECT_THAT(log.At(kLogLevelWarning), IsEmpty());
    // Nothing is written before the text has parsed.
    EXPECT_STREQ(options.client_id(), "kept");
    EXPECT_STREQ(options.project_id(), "");
  }
}

TEST(LoadFromJsonConfigTest, GivenRecordKeepsWhatTheFileLacks) {
  LogCapture log;
  AppOptions options;
  options.set_client_id("client");
  options.set_database_url("from caller");
  options.set_app_id("caller app");
  EXPECT_EQ(AppOptions::LoadFromJsonConfig(kNoMobileAppId, &options),
            &options);
  EXPECT_STREQ(options.client_id(), "client");
  EXPECT_STREQ(options.database_url(), "u");       // overwritten
  EXPECT_STREQ(options.app_id(), "caller app");    // absent in the file
  EXPECT_THAT(log.At(kLogLevelWarning), IsEmpty());

  // A failing read hands the caller's record back untouched by ownership.
  EXPECT_EQ(AppOptions::LoadFromJsonConfig(kNoProjectInfo, &options),
            nullptr);
  EXPECT_STREQ(options.client_id(), "client");
}

// Files on disk: every test works in its own scratch directory.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    App::SetDefaultConfigPath((dir_.path() + "/").c_str());
  }
  void TearDown() override { App::SetDefaultConfigPath(""); }

  ScratchDir dir_;
};

// Pads `json` with blanks to exactly `size` bytes.
std::string PaddedTo(const std::string& json, size_t size) {
  return json + std::string(size - json.size(), ' ');
}

TEST_F(ConfigFileTest, SizeLimitIs512000Bytes) {
  dir_.Write("limit.json", PaddedTo(kTwoClients, 512000));
  dir_.Write("over.json", PaddedTo(kTwoClients, 512001));
  LogCapture log;
  AppOptions at_limit;
  EXPECT_TRUE(LoadOptionsFromFile(dir_.Join("limit.json").c_str(), &at_limit));
  EXPECT_STREQ(at_limit.app_id(), "1:123:mobile:second");
  AppOptions over;
  EXPECT_FALSE(LoadOptionsFromFile(dir_.Join("over.json").c_str(), &over));
  EXPECT_STREQ(over.app_id(), "");
  // Neither a missing nor an oversized file is reported at file level.
  EXPECT_FALSE(LoadOptionsFromFile(dir_.Join("missing.json").c_str(), &over));
  EXPECT_FALSE(LoadOptionsFromFile(dir_.path().c_str(), &over));  // a folder
  EXPECT_THAT(log.entries(), IsEmpty());
}

TEST_F(ConfigFileTest, PathThatIsNotUtf8IsReported) {
  LogCapture log;
  AppOptions options;
  const std::string path = dir_.path() + "/\xC0\xAF.json";  // overlong "/"
  dir_.Write("\xC0\xAF.json", kTwoClients);
  EXPECT_FALSE(LoadOptionsFromFile(path.c_str(), &options));
  EXPECT_THAT(log.At(kLogLevelError),
              ElementsAre("Can't convert path '" + path +
                          "' to UTF-16: bad conversion"));
  EXPECT_STREQ(options.app_id(), "");
}

TEST_F(ConfigFileTest, LoadDefaultPrefersTheDesktopFile) {
  dir_.Write("nimbus-services-desktop.json", kNoMobileAppId);
  dir_.Write("nimbus-services.json", kTwoClients);
  LogCapture log;
  std::unique_ptr<AppOptions> options(AppOptions::LoadDefault());
  ASSERT_NE(options, nullptr);
  EXPECT_STREQ(options->package_name(), "p");
}

TEST_F(ConfigFileTest, LoadDefaultFallsBackAndKeepsFirstAttemptsFields) {
  // The desktop file fails after writing its project fields; the second
  // file has no storage bucket, so the first attempt's value stays.
  dir_.Write("nimbus-services-desktop.json", kNoQualifyingClient);
  dir_.Write("nimbus-services.json", R"({
    "project_info": {"project_id": "second"},
    "client": [{"client_info": {"mobile_app_id": "a",
                "mobile_client_info": {"package_name": "p2"}},
                "api_key": [{"current_key": "k2"}]}]})");
  LogCapture log;
  AppOptions options;
  EXPECT_EQ(AppOptions::LoadDefault(&options), &options);
  EXPECT_STREQ(options.project_id(), "second");
  EXPECT_STREQ(options.storage_bucket(), "b");
  EXPECT_STREQ(options.package_name(), "p2");
  EXPECT_THAT(log.At(kLogLevelError), ElementsAre(kNoClientError));
}

TEST_F(ConfigFileTest, LoadDefaultNamesBothPathsWhenNeitherIsUsable) {
  dir_.Write("nimbus-services-desktop.json", "{ broken");
  LogCapture log;
  EXPECT_EQ(AppOptions::LoadDefault(), nullptr);
  const std::string desktop = dir_.Join("nimbus-services-desktop.json");
  const std::string plain = dir_.Join("nimbus-services.json");
  const std::vector<std::string> errors = log.At(kLogLevelError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[0], ::testing::StartsWith(kParseErrorPrefix));
  EXPECT_EQ(errors[1], "Unable to load Nimbus app options ([" + desktop +
                           ", " + plain + "] are missing or malformed)");
}

TEST_F(ConfigFileTest, DefaultNamesAreRelativeToTheCurrentDirectory) {
  App::SetDefaultConfigPath("");
  ScratchDir other;
  ScopedCurrentDir cwd(other.path());
  LogCapture log;
  EXPECT_EQ(AppOptions::LoadDefault(), nullptr);
  EXPECT_THAT(log.At(kLogLevelError),
              ElementsAre("Unable to load Nimbus app options "
                          "([nimbus-services-desktop.json, "
                          "nimbus-services.json] are missing or malformed)"));

  other.Write("nimbus-services.json", kTwoClients);
  std::unique_ptr<AppOptions> options(AppOptions::LoadDefault());
  ASSERT_NE(options, nullptr);
  EXPECT_STREQ(options->api_key(), "second-key");
}

TEST_F(ConfigFileTest, SetDefaultConfigPathAppendsABackslashWhenNeeded) {
  const struct {
    const char* directory;
    const char* tried_prefix;
  } cases[] = {
      {"cfg", "cfg\\"},
      {"cfg/", "cfg/"},
      {"cfg\\", "cfg\\"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    App::SetDefaultConfigPath(c.directory);
    ScopedCurrentDir cwd(dir_.path());  // "cfg" does not exist there.
    LogCapture log;
    EXPECT_EQ(AppOptions::LoadDefault(), nullptr);
    const std::string prefix = c.tried_prefix;
    EXPECT_THAT(log.At(kLogLevelError),
                ElementsAre("Unable to load Nimbus app options ([" + prefix +
                            "nimbus-services-desktop.json, " + prefix +
                            "nimbus-services.json] are missing or "
                            "malformed)"));
  }
}

TEST_F(ConfigFileTest, PopulateWithAllRequiredFieldsTouchesNoFile) {
  // A broken default file would log if it were read.
  dir_.Write("nimbus-services-desktop.json", "{ broken");
  dir_.Write("nimbus-services.json", "{ broken");
  LogCapture log;
  AppOptions options;
  options.set_app_id("app");
  options.set_api_key("key");
  options.set_project_id("project");
  EXPECT_TRUE(options.PopulateRequiredWithDefaults());
  EXPECT_THAT(log.entries(), IsEmpty());
}

TEST_F(ConfigFileTest, PopulateCompletesOnlyTheEmptyRequiredFields) {
  dir_.Write("nimbus-services.json", kTwoClients);
  LogCapture log;
  AppOptions options;
  options.set_api_key("caller-key");
  EXPECT_TRUE(options.PopulateRequiredWithDefaults());
  EXPECT_STREQ(options.app_id(), "1:123:mobile:second");
  EXPECT_STREQ(options.api_key(), "caller-key");
  EXPECT_STREQ(options.project_id(), "demo-project");
  // Only the three required fields are copied.
  EXPECT_STREQ(options.database_url(), "");
  EXPECT_STREQ(options.package_name(), "");
}

TEST_F(ConfigFileTest, PopulateFailsWithoutUsableDefaults) {
  LogCapture log;
  AppOptions options;
  options.set_api_key("key");
  options.set_project_id("project");
  EXPECT_FALSE(options.PopulateRequiredWithDefaults());
  const std::vector<std::string> errors = log.At(kLogLevelError);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_THAT(errors[0], ::testing::StartsWith("Unable to load"));
  EXPECT_EQ(errors[1],
            "Failed to load default options when attempting to populate "
            "missing fields");
  EXPECT_EQ(errors[2],
            "App ID, API key, and Project ID must be specified in App "
            "options.");
}

TEST_F(ConfigFileTest, PopulateFailsWhenTheFileLacksARequiredField) {
  dir_.Write("nimbus-services.json", kNoMobileAppId);
  LogCapture log;
  AppOptions options;
  EXPECT_FALSE(options.PopulateRequiredWithDefaults());
  EXPECT_STREQ(options.api_key(), "k");
  EXPECT_THAT(log.At(kLogLevelError),
              ElementsAre("App ID, API key, and Project ID must be specified "
                          "in App options."));
}

}  // namespace
}  // namespace nimbus
