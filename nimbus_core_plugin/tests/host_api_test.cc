// The six host API channels over an in-memory messenger: argument checking,
// envelopes, and set-up (channel names, suffix, clearing).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "messaging/binary_messenger.h"
#include "nimbus_core_plugin/nimbus_app_host_api.h"
#include "nimbus_core_plugin/nimbus_core_host_api.h"
#include "nimbus_core_plugin/tests/plugin_test_support.h"

namespace nimbus_core_windows {
namespace {

using plugin_test::Bytes;
using plugin_test::Custom;
using plugin_test::Decode;
using plugin_test::Encode;
using plugin_test::Join;
using plugin_test::Kasp;
using plugin_test::Text;
using vireo::CustomEncodableValue;
using vireo::EncodableList;
using vireo::EncodableMap;
using vireo::EncodableValue;

// The common start of every channel name that both host API classes register.
constexpr char kPrefix[] = "dev.vireo.hostapi.nimbus_core_platform_interface.";

std::string CoreChannel(const std::string& word) {
  return kPrefix + std::string("NimbusCoreHostApi.") + word;
}
std::string AppChannel(const std::string& word) {
  return kPrefix + std::string("NimbusAppHostApi.") + word;
}

// A messenger that keeps its handlers in a map and collects every answer a
// delivered message gets, also answers given after the delivery returned.
class FakeMessenger : public vireo::BinaryMessenger {
 public:
  // Sending is never exercised here, so it does nothing and never replies.
  void Send(const std::string&, const std::uint8_t*, std::size_t,
            vireo::BinaryReply) const override {}
  void SetMessageHandler(const std::string& channel,
                         vireo::BinaryMessageHandler handler) override {
    // An empty handler unregisters the channel, which is how the SetUp tests check that a null API
    // clears its channels.
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  bool HasHandler(const std::string& channel) const {
    return handlers_.count(channel) != 0;
  }
  // The names come back sorted, because std::map keeps its keys in order.
  std::vector<std::string> Channels() const {
    std::vector<std::string> names;
    for (const auto& [name, handler] : handlers_) names.push_back(name);
    return names;
  }

  // The answers to one message, as they arrive.
  using Answers = std::shared_ptr<std::vector<Bytes>>;
  // map::at throws if nothing is registered on `channel`. The answers live in a shared vector that
  // the reply closure also holds, so a reply sent after this returns still lands where the caller
  // can see it.
  Answers Deliver(const std::string& channel, const Bytes& message) {
    auto answers = std::make_shared<std::vector<Bytes>>();
    handlers_.at(channel)(
        message.data(), message.size(),
        [answers](const std::uint8_t* bytes, std::size_t size) {
          answers->emplace_back(bytes, bytes + size);
        });
    return answers;
  }

 private:
  std::map<std::string, vireo::BinaryMessageHandler> handlers_;
};

// How a RecordingApi operation answers.
enum class Behavior { kSucceed, kFail, kThrow, kAnswerThenThrow, kDefer };

// Implements both classes; records each call as "Operation(args)" and
// answers as told.
class RecordingApi : public NimbusCoreHostApi, public NimbusAppHostApi {
 public:
  // This applies to every operation of both classes until it is changed. Tests switch it between
  // calls.
  Behavior behavior = Behavior::kSucceed;
  std::vector<std::string> calls;
  std::function<void()> deferred;  // set by Behavior::kDefer

  void InitializeApp(
      const std::string& app_name, const CoreNimbusOptions& request,
      std::function<void(ErrorOr<CoreInitializeResponse>)> result) override {
    // Only the api_key is recorded from the options, which is enough to tell Kasp() ("k") apart.
    calls.push_back("InitializeApp(" + app_name + ", " + request.api_key() +
                    ")");
    // On success the request is echoed back as the response, with an empty extra map.
    Answer(result, CoreInitializeResponse(app_name, request, EncodableMap{}));
  }
  void InitializeCore(
      std::function<void(ErrorOr<EncodableList>)> result) override {
    calls.push_back("InitializeCore()");
    Answer(result, EncodableList{EncodableValue("listed")});
  }
  void OptionsFromResource(
      std::function<void(ErrorOr<CoreNimbusOptions>)> result) override {
    calls.push_back("OptionsFromResource()");
    Answer(result, Kasp());
  }
  void SetAutomaticDataCollectionEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<VireoError>)> result) override {
    calls.push_back("SetAutomaticDataCollectionEnabled(" + app_name + ", " +
                    (enabled ? "true" : "false") + ")");
    AnswerVoid(result);
  }
  void SetAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<VireoError>)> result) override {
    calls.push_back("SetAutomaticResourceManagementEnabled(" + app_name + ", " +
                    (enabled ? "true" : "false") + ")");
    AnswerVoid(result);
  }
  void Delete(const std::string& app_name,
              std::function<void(std::optional<VireoError>)> result) override {
    calls.push_back("Delete(" + app_name + ")");
    AnswerVoid(result);
  }

  // The same error every time, so tests can compare the envelope [code, message, details] exactly.
  static VireoError Failure() {
    return VireoError("code", "message", EncodableValue(7));
  }

 private:
  // Shared by the three operations that return a value. The void operations use AnswerVoid, which
  // follows the same five behaviors.
  template <typename T>
  void Answer(const std::function<void(ErrorOr<T>)>& result, T value) {
    switch (behavior) {
      case Behavior::kSucceed:
        return result(std::move(value));
      case Behavior::kFail:
        return result(Failure());
      case Behavior::kThrow:
        throw std::runtime_error("boom");
      case Behavior::kAnswerThenThrow:
        result(std::move(value));
        // The result has already been answered when this throws, so the test can check that the
        // handler does not send a second error envelope.
        throw std::runtime_error("boom");
      case Behavior::kDefer:
        // Copies of both the result callback and the value are kept, so `deferred` can run after
        // the handler has returned. Calling it twice invokes the callback twice.
        deferred = [result, value] { result(value); };
        return;
    }
  }
  void AnswerVoid(
      const std::function<void(std::optional<VireoError>)>& result) {
    switch (behavior) {
      case Behavior::kSucceed:
        return result(std::nullopt);
      case Behavior::kFail:
        return result(Failure());
      case Behavior::kThrow:
        throw std::runtime_error("boom");
      case Behavior::kAnswerThenThrow:
        result(std::nullopt);
        throw std::runtime_error("boom");
      case Behavior::kDefer:
        deferred = [result] { result(std::nullopt); };
        return;
    }
  }
};

// The envelope expected for an error given only as text: the text, then "Error" as the message,
// then null details.
EncodableValue TextError(const std::string& text) {
  return EncodableList{EncodableValue(text), EncodableValue("Error"),
                       EncodableValue()};
}

class HostApiTest : public ::testing::Test {
 protected:
  // One object serves both classes, so the 'calls' vector records operations from all six
  // channels.
  void SetUp() override {
    NimbusCoreHostApi::SetUp(&messenger_, &api_);
    NimbusAppHostApi::SetUp(&messenger_, &api_);
  }

  // The one answer to `message` on `channel`, decoded.
  EncodableValue Call(const std::string& channel,
                      const EncodableValue& message) {
    auto answers = messenger_.Deliver(channel, Encode(message));
    // Each delivery must produce exactly one answer. If none came, a placeholder is returned so
    // the comparison fails readably instead of crashing.
    EXPECT_EQ(answers->size(), 1u) << channel;
    return answers->empty() ? EncodableValue("(no answer)")
                            : Decode(answers->front());
  }

  FakeMessenger messenger_;
  RecordingApi api_;
};

TEST_F(HostApiTest, ArgumentsAreCheckedInOrderBeforeTheOperationRuns) {
  const EncodableValue null;
  const EncodableValue name("n");
  // A response where options are expected: a custom value of another class.
  const EncodableValue response(CustomEncodableValue(
      CoreInitializeResponse("r", Kasp(), EncodableMap{})));
  // Void operations answer success as a list holding one null.
  const EncodableValue kVoidSuccess = EncodableList{null};
  struct Case {
    std::string channel;
    EncodableValue message;
    EncodableValue envelope;
    std::string call;  // empty: the operation is not called
  } cases[] = {
      {CoreChannel("initializeApp"), EncodableList{},
       TextError("invalid vector subscript"), ""},
      {CoreChannel("initializeApp"), EncodableList{null},
       TextError("app_name_arg unexpectedly null."), ""},
      {CoreChannel("initializeApp"), EncodableList{null, Custom(Kasp())},
       TextError("app_name_arg unexpectedly null."), ""},
      {CoreChannel("initializeApp"), EncodableList{name},
       TextError("invalid vector subscript"), ""},
      {CoreChannel("initializeApp"), EncodableList{name, null},
       TextError("initialize_app_request_arg unexpectedly null."), ""},
      {CoreChannel("initializeApp"), EncodableList{EncodableValue(5), null},
       TextError("bad variant access"), ""},
      {CoreChannel("initializeApp"), EncodableList{name, EncodableValue("o")},
       TextError("bad variant access"), ""},
      {CoreChannel("initializeApp"), EncodableList{name, response},
       TextError("Bad any_cast"), ""},
      {CoreChannel("initializeApp"), EncodableValue("n"),
       TextError("bad variant access"), ""},
      {CoreChannel("initializeApp"),
       EncodableList{name, Custom(Kasp()), EncodableValue("ignored")},
       EncodableList{EncodableValue(CustomEncodableValue(
           CoreInitializeResponse("n", Kasp(), EncodableMap{})))},
       "InitializeApp(n, k)"},
      {CoreChannel("initializeCore"), null,
       EncodableList{EncodableValue(EncodableList{EncodableValue("listed")})},
       "InitializeCore()"},
      {CoreChannel("initializeCore"), EncodableValue(3.5),
       EncodableList{EncodableValue(EncodableList{EncodableValue("listed")})},
       "InitializeCore()"},
      {CoreChannel("optionsFromResource"), EncodableList{},
       EncodableList{Custom(Kasp())}, "OptionsFromResource()"},
      {AppChannel("setAutomaticDataCollectionEnabled"), EncodableList{null},
       TextError("app_name_arg unexpectedly null."), ""},
      {AppChannel("setAutomaticDataCollectionEnabled"), EncodableList{name},
       TextError("invalid vector subscript"), ""},
      {AppChannel("setAutomaticDataCollectionEnabled"),
       EncodableList{name, null}, TextError("enabled_arg unexpectedly null."),
       ""},
      {AppChannel("setAutomaticDataCollectionEnabled"),
       EncodableList{name, EncodableValue(1)}, TextError("bad variant access"),
       ""},
      {AppChannel("setAutomaticDataCollectionEnabled"),
       EncodableList{name, EncodableValue(true)}, kVoidSuccess,
       "SetAutomaticDataCollectionEnabled(n, true)"},
      {AppChannel("setAutomaticResourceManagementEnabled"),
       EncodableList{EncodableValue(1), EncodableValue(true)},
       TextError("bad variant access"), ""},
      {AppChannel("setAutomaticResourceManagementEnabled"),
       EncodableList{name, null}, TextError("enabled_arg unexpectedly null."),
       ""},
      {AppChannel("setAutomaticResourceManagementEnabled"),
       EncodableList{name, EncodableValue(false)}, kVoidSuccess,
       "SetAutomaticResourceManagementEnabled(n, false)"},
      {AppChannel("delete"), EncodableValue("n"),
       TextError("bad variant access"), ""},
      {AppChannel("delete"), EncodableList{},
       TextError("invalid vector subscript"), ""},
      {AppChannel("delete"), EncodableList{null},
       TextError("app_name_arg unexpectedly null."), ""},
      {AppChannel("delete"), EncodableList{name}, kVoidSuccess, "Delete(n)"},
  };
  for (const Case& c : cases) {
    // sizeof counts the terminating NUL, hence the -1. The trace shows, for example,
    // "NimbusCoreHostApi.initializeApp" followed by the message's transcript form.
    SCOPED_TRACE(c.channel.substr(sizeof(kPrefix) - 1) + " " +
                 FormatTranscriptValue(c.message));
    // This is cleared per case so each case sees only its own call, or none when an argument check
    // refused the message.
    api_.calls.clear();
    const EncodableValue answer = Call(c.channel, c.message);
    // Custom values compare by identity, so compare their renderings.
    EXPECT_EQ(FormatTranscriptValue(answer), FormatTranscriptValue(c.envelope));
    EXPECT_EQ(api_.calls, c.call.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.call});
  }
}

TEST_F(HostApiTest, ErrorEnvelopeBytesPutTheTextFirstAndErrorSecond) {
  auto answers =
      messenger_.Deliver(CoreChannel("initializeApp"), Encode(EncodableList{}));
  ASSERT_EQ(answers->size(), 1u);
  // A list of three: a 24-byte string "invalid vector subscript", the 5-byte string "Error", then
  // null.
  EXPECT_EQ(answers->front(), Join({{0x0C, 0x03, 0x07, 24},
                                    Text("invalid vector subscript"),
                                    {0x07, 5},
                                    Text("Error"),
                                    {0x00}}));
}

TEST_F(HostApiTest, OperationOutcomesBecomeOneEnvelopeEach) {
  const EncodableValue failure = EncodableList{
      EncodableValue("code"), EncodableValue("message"), EncodableValue(7)};
  const std::pair<std::string, EncodableValue> calls[] = {
      {CoreChannel("initializeApp"), EncodableList{"n", Custom(Kasp())}},
      {CoreChannel("initializeCore"), EncodableValue()},
      {CoreChannel("optionsFromResource"), EncodableValue()},
      {AppChannel("setAutomaticDataCollectionEnabled"),
       EncodableList{"n", true}},
      {AppChannel("setAutomaticResourceManagementEnabled"),
       EncodableList{"n", true}},
      {AppChannel("delete"), EncodableList{"n"}},
  };
  for (const auto& [channel, message] : calls) {
    SCOPED_TRACE(channel);
    // kFail passes the operation's own error through unchanged, and kThrow turns the exception's
    // what() into a text error.
    api_.behavior = Behavior::kFail;
    EXPECT_EQ(Call(channel, message), failure);
    api_.behavior = Behavior::kThrow;
    EXPECT_EQ(Call(channel, message), TextError("boom"));
    // An answer given before the exception stands; the exception adds none.
    api_.behavior = Behavior::kAnswerThenThrow;
    EXPECT_NE(Call(channel, message), TextError("boom"));
    // A result kept and called later answers then, once.
    api_.behavior = Behavior::kDefer;
    auto answers = messenger_.Deliver(channel, Encode(message));
    // With kDefer the handler returns before any result has been given, so nothing has been
    // answered yet.
    EXPECT_TRUE(answers->empty());
    api_.deferred();
    // The second call on the same kept result must not reach the messenger again, so the count
    // stays at one.
    api_.deferred();
    EXPECT_EQ(answers->size(), 1u);
  }
}

TEST(HostApiSetUp, SuffixGetsADotAndNullApiClearsOnlyItsOwnClass) {
  FakeMessenger messenger;
  RecordingApi api;
  // A non-empty suffix is appended after a dot ("initializeApp.x"), while the empty suffix on the
  // next line adds nothing. The expected list is sorted because "NimbusAppHostApi." orders before
  // "NimbusCoreHostApi.".
  NimbusCoreHostApi::SetUp(&messenger, &api, "x");
  NimbusAppHostApi::SetUp(&messenger, &api, "");
  EXPECT_EQ(messenger.Channels(),
            (std::vector<std::string>{
                AppChannel("delete"),
                AppChannel("setAutomaticDataCollectionEnabled"),
                AppChannel("setAutomaticResourceManagementEnabled"),
                CoreChannel("initializeApp.x"),
                CoreChannel("initializeCore.x"),
                CoreChannel("optionsFromResource.x"),
            }));

  // Clearing needs the same suffix as registering. It removes only the three core channels and
  // leaves the app channels in place.
  NimbusCoreHostApi::SetUp(&messenger, nullptr, "x");
  EXPECT_EQ(messenger.Channels(),
            (std::vector<std::string>{
                AppChannel("delete"),
                AppChannel("setAutomaticDataCollectionEnabled"),
                AppChannel("setAutomaticResourceManagementEnabled"),
            }));
  // Without a suffix argument this clears the unsuffixed app channels registered above with "".
  NimbusAppHostApi::SetUp(&messenger, nullptr);
  EXPECT_TRUE(messenger.Channels().empty());
}

// WrapError turns a bare text into [text, "Error", null] and a VireoError into [code, message,
// details], and both classes behave the same.
TEST(HostApiWrapError, BothFormsInBothClasses) {
  const VireoError error("c", "m", EncodableList{EncodableValue(1)});
  const EncodableValue from_error =
      EncodableList{EncodableValue("c"), EncodableValue("m"),
                    EncodableList{EncodableValue(1)}};
  EXPECT_EQ(NimbusCoreHostApi::WrapError("text"), TextError("text"));
  EXPECT_EQ(NimbusAppHostApi::WrapError("text"), TextError("text"));
  EXPECT_EQ(NimbusCoreHostApi::WrapError(error), from_error);
  EXPECT_EQ(NimbusAppHostApi::WrapError(error), from_error);
}

}  // namespace
}  // namespace nimbus_core_windows
