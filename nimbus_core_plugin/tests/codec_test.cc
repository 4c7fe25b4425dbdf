// The plugin's message classes on the wire (type codes 129 and 130 of the
// plugin codec) and their transcript rendering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/byte_streams.h"
#include "nimbus_core_plugin/host_api_codec_serializer.h"
#include "nimbus_core_plugin/messages.h"
#include "nimbus_core_plugin/tests/plugin_test_support.h"
#include "nimbus_core_plugin/transcript_format.h"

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

// 0x81, list of 14: "k", "a", "s", "p", then ten nulls.
const Bytes kKaspBytes = {0x81, 0x0C, 0x0E, 0x07, 0x01, 'k',  0x07, 0x01, 'a',
                          0x07, 0x01, 's',  0x07, 0x01, 'p',  0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(PluginCodec, OptionsWithNullableFieldsAbsentEncodeAsTheFixedBytes) {
  EXPECT_EQ(Encode(Custom(Kasp())), kKaspBytes);
}

TEST(PluginCodec, ResponseNestsTheOptionsAs129) {
  CoreInitializeResponse response("x", Kasp(), EncodableMap{});
  const Bytes expected = Join({
      {0x82, 0x0C, 0x04},  // 130, list of 4
      {0x07, 0x01, 'x'},   // name
      kKaspBytes,          // options: 129 and its list
      {0x00},              // optional_flag absent
      {0x0D, 0x00},        // empty extra_map
  });
  EXPECT_EQ(Encode(EncodableValue(CustomEncodableValue(response))), expected);

  const EncodableValue decoded = Decode(expected);
  const auto& back =
      decoded.Get<CustomEncodableValue>().Get<CoreInitializeResponse>();
  EXPECT_EQ(back.name(), "x");
  EXPECT_EQ(back.options().api_key(), "k");
  EXPECT_EQ(back.options().project_id(), "p");
  EXPECT_EQ(back.optional_flag(), nullptr);
  EXPECT_TRUE(back.extra_map().empty());
}

TEST(PluginCodec, EveryFieldSurvivesARoundTripEmptyTextsIncluded) {
  CoreNimbusOptions options("", "app", "", "project");
  const std::string_view fills[] = {"",  "u",  "b",  "7",  "t",
                                    "9", "10", "11", "12", ""};
  options.set_unmapped_4(fills[0]);
  options.set_database_url(fills[1]);
  options.set_storage_bucket(fills[2]);
  options.set_unmapped_7(fills[3]);
  options.set_tracking_id(fills[4]);
  options.set_unmapped_9(fills[5]);
  options.set_unmapped_10(fills[6]);
  options.set_unmapped_11(fills[7]);
  options.set_unmapped_12(fills[8]);
  options.set_unmapped_13(fills[9]);
  CoreInitializeResponse response("name", options,
                                  EncodableMap{{EncodableValue(1), "one"}});
  response.set_optional_flag(true);

  const EncodableValue decoded =
      Decode(Encode(EncodableValue(CustomEncodableValue(response))));
  const auto& back =
      decoded.Get<CustomEncodableValue>().Get<CoreInitializeResponse>();
  // The list forms hold every field by position; present-but-empty texts
  // stay present (strings, not nulls).
  EXPECT_EQ(back.options().ToEncodableList(), options.ToEncodableList());
  EXPECT_EQ(back.ToEncodableList()[0], EncodableValue("name"));
  ASSERT_NE(back.optional_flag(), nullptr);
  EXPECT_TRUE(*back.optional_flag());
  EXPECT_EQ(back.extra_map(), response.extra_map());
  ASSERT_NE(back.options().unmapped_4(), nullptr);
  EXPECT_EQ(*back.options().unmapped_4(), "");
}

TEST(PluginCodec, OtherValuesPassThroughAsThePlainSerializerHandlesThem) {
  const auto& plain = vireo::StandardMessageCodec::GetInstance();
  const EncodableValue value = EncodableList{
      EncodableValue(7), EncodableValue("text"),
      EncodableValue(std::vector<std::int32_t>{1, 2}), EncodableMap{}};
  const Bytes bytes = *plain.EncodeMessage(value);
  EXPECT_EQ(Encode(value), bytes);
  EXPECT_EQ(Decode(bytes), value);

  // A custom value of another class is written as the plain serializer
  // writes it: a null, and its complaint.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Encode(EncodableValue(CustomEncodableValue(3.5))), Bytes{0x00});
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find(
          "Unhandled custom type in StandardCodecSerializer::WriteValue."),
      std::string::npos);
}

// Reads one value with the plugin serializer; returns what it threw.
std::string ReadError(const Bytes& bytes) {
  vireo::ByteBufferStreamReader reader(bytes.data(), bytes.size());
  try {
    HostApiCodecSerializer::GetInstance().ReadValue(&reader);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

TEST(PluginCodec, MalformedPayloadsThrowTheErrorsTheScriptSideIsPromised) {
  // The options' list from position 4 on: ten nulls.
  const Bytes ten_nulls(10, 0x00);
  const Bytes kasp_strings = {0x07, 0x01, 'k', 0x07, 0x01, 'a',
                              0x07, 0x01, 's', 0x07, 0x01, 'p'};
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"options payload not a list",
       {0x81, 0x07, 0x01, 'k'},
       "bad variant access"},
      {"options list of 13",
       Join({{0x81, 0x0C, 0x0D}, kasp_strings, Bytes(9, 0x00)}),
       "bad variant access"},
      {"options position 0 an int32",
       Join({{0x81, 0x0C, 0x0E, 0x03, 1, 0, 0, 0},
             {0x07, 0x01, 'a', 0x07, 0x01, 's', 0x07, 0x01, 'p'},
             ten_nulls}),
       "bad variant access"},
      {"options position 5 true",
       Join({{0x81, 0x0C, 0x0E}, kasp_strings, {0x00, 0x01}, Bytes(8, 0x00)}),
       "bad variant access"},
      {"response list of 3",
       Join({{0x82, 0x0C, 0x03, 0x07, 0x01, 'x'}, kKaspBytes, {0x00}}),
       "bad variant access"},
      {"response position 3 not a map",
       Join({{0x82, 0x0C, 0x04, 0x07, 0x01, 'x'}, kKaspBytes, {0x00, 0x00}}),
       "bad variant access"},
      {"response position 1 not custom",
       {0x82, 0x0C, 0x04, 0x07, 0x01, 'x', 0x00, 0x00, 0x0D, 0x00},
       "bad variant access"},
      {"response position 2 an int32",
       Join({{0x82, 0x0C, 0x04, 0x07, 0x01, 'x'},
             kKaspBytes,
             {0x03, 1, 0, 0, 0, 0x0D, 0x00}}),
       "bad variant access"},
      {"response position 1 another response",
       Join({{0x82, 0x0C, 0x04, 0x07, 0x01, 'x', 0x82, 0x0C, 0x04, 0x07, 0x01,
              'y'},
             kKaspBytes,
             {0x00, 0x0D, 0x00, 0x00, 0x0D, 0x00}}),
       "Bad any_cast"},
      // Each 129 would start another value if its payload were read before
      // its kind is tested: refused at the first payload byte instead.
      {"a long chain of 129 bytes", Bytes(1 << 20, 0x81), "bad variant access"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadError(c.bytes), c.error) << c.name;
  }
}

TEST(PluginCodec, DeeplyNestedMessageListsStopAtTheCodecDepthLimit) {
  // 129 list, whose first element is 129 list, ... far deeper than the
  // codec's nesting limit: the innermost list reads as null and the whole
  // read fails with the wrong-kind error instead of exhausting the stack.
  Bytes bytes;
  for (int i = 0; i < 100000; ++i)
    bytes.insert(bytes.end(), {0x81, 0x0C, 0x0E});
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadError(bytes), "bad variant access");
  testing::internal::GetCapturedStderr();
}

TEST(TranscriptFormat, MessageClassesPrintWithTheirFieldNames) {
  CoreNimbusOptions options = Kasp();
  options.set_database_url("u");
  EncodableMap map{{EncodableValue("key"), Custom(Kasp())}};
  CoreInitializeResponse response("x", options, EncodableMap{});
  struct Case {
    EncodableValue value;
    std::string text;
  } cases[] = {
      // API keys are masked as in the app core's logs.
      {Custom(options),
       R"(CoreNimbusOptions{api_key: "***", app_id: "a", )"
       R"(messaging_sender_id: "s", project_id: "p", database_url: "u"})"},
      {Custom(CoreNimbusOptions("0123456789abcdefXYZ", "a", "s", "p")),
       R"(CoreNimbusOptions{api_key: "0123...fXYZ", app_id: "a", )"
       R"(messaging_sender_id: "s", project_id: "p"})"},
      {EncodableValue(CustomEncodableValue(response)),
       R"(CoreInitializeResponse{name: "x", options: CoreNimbusOptions{)"
       R"(api_key: "***", app_id: "a", messaging_sender_id: "s", )"
       R"(project_id: "p", database_url: "u"}, extra_map: {}})"},
      // Nested in lists and maps, beside values of every other kind.
      {EncodableList{EncodableValue(), EncodableValue(std::int64_t{5}),
                     EncodableValue(map)},
       R"([null, 5L, {"key": CoreNimbusOptions{api_key: "***", app_id: "a", )"
       R"(messaging_sender_id: "s", project_id: "p"}}])"},
      {EncodableValue(CustomEncodableValue(1)), "<custom>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTranscriptValue(c.value), c.text);
  }
  response.set_optional_flag(false);
  EXPECT_NE(
      FormatTranscriptValue(EncodableValue(CustomEncodableValue(response)))
          .find("optional_flag: false, extra_map: {}"),
      std::string::npos);
}

}  // namespace
}  // namespace nimbus_core_windows
