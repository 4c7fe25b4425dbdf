// The code generated from every_construct.hostapi, compiled and run: each
// class through the codec and back, the host API's checks and envelopes,
// and the script API's calls with every kind of answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messaging/byte_streams.h"
#include "sdk/generator/tests/every_construct.h"
#include "sdk/generator/tests/loopback_messenger.h"

namespace hostapi_test::every {
namespace {

using vireo::CustomEncodableValue;
using vireo::EncodableList;
using vireo::EncodableMap;
using vireo::EncodableValue;
using Bytes = std::vector<std::uint8_t>;

// Both helpers dereference the codec's result directly, so each use here expects the codec to
// return a message.
Bytes Encode(const EncodableValue& value) {
  return *EveryCodec().EncodeMessage(value);
}
EncodableValue Decode(const Bytes& bytes) {
  return *EveryCodec().DecodeMessage(bytes.data(), bytes.size());
}
// Unwraps a decoded value into the generated class T; the value has to hold a custom value of
// exactly that class.
template <typename T>
const T& Held(const EncodableValue& value) {
  return value.Get<CustomEncodableValue>().Get<T>();
}

// Sets every required and every nullable field, with edge values: 1 << 40 needs more than 32 bits,
// 255 fills a byte, and the nullable text and blob are set though empty, which the round trip must
// keep apart from absent.
Scalars FullScalars() {
  Scalars scalars(true, std::int64_t{1} << 40, 2.5, "text", {1, 2, 255},
                  {-1, 2}, {std::int64_t{1} << 50}, {1.5f}, {0.25},
                  Colour::kBlue, EncodableValue(EncodableList{1, "x"}));
  scalars.set_maybe_flag(false);
  scalars.set_maybe_count(-7);
  scalars.set_maybe_ratio(-0.5);
  scalars.set_maybe_text("");
  scalars.set_maybe_blob(std::vector<std::uint8_t>{});
  scalars.set_maybe_int32s(std::vector<std::int32_t>{3});
  scalars.set_maybe_int64s(std::vector<std::int64_t>{4});
  scalars.set_maybe_float32s(std::vector<float>{5.0f});
  scalars.set_maybe_float64s(std::vector<double>{6.0});
  scalars.set_maybe_colour(Colour::kNegative);
  return scalars;
}

// Zero or empty required fields, a null "any", and every nullable field left unset.
Scalars BareScalars() {
  return Scalars(false, 0, 0.0, "", {}, {}, {}, {}, {}, Colour::kRed,
                 EncodableValue());
}

Nested FullNested() {
  Nested child(BareScalars(), {}, {}, {}, {}, {});
  Nested nested(FullScalars(),
                EncodableList{EncodableValue(CustomEncodableValue(child))},
                EncodableList{"a", "b"},
                EncodableMap{{"s", EncodableValue(CustomEncodableValue(
                                       BareScalars()))}},
                EncodableMap{{static_cast<std::int32_t>(Colour::kGreen),
                              EncodableList{EncodableValue(), 3}}},
                EncodableMap{{EncodableValue(), EncodableValue(1.5)}});
  nested.set_maybe_scalars(BareScalars());
  nested.set_parent(child);
  nested.set_maybe_names(EncodableList{EncodableValue(), "n"});
  nested.set_note("later");
  nested.set_later(FullScalars());
  return nested;
}

// Round trips are judged by encoding the decoded value again and comparing bytes, then by reading
// a few fields that are easy to lose.
TEST(GeneratedCode, EveryClassSurvivesTheCodecWithEveryFieldSetOrAbsent) {
  const Scalars full = FullScalars();
  const Scalars bare = BareScalars();
  const Nested nested = FullNested();
  // A Nested with only its required parts, so every optional position is absent.
  const Nested sparse(bare, {}, {}, {}, {}, {});
  const EncodableValue values[] = {
      CustomEncodableValue(full), CustomEncodableValue(bare),
      CustomEncodableValue(nested), CustomEncodableValue(sparse),
      CustomEncodableValue(Empty())};
  for (const EncodableValue& value : values) {
    const EncodableValue back = Decode(Encode(value));
    ASSERT_TRUE(back.Holds<CustomEncodableValue>());
    // Re-encoding gives the same bytes: every position came back.
    EXPECT_EQ(Encode(back), Encode(value));
  }
  const Nested back = Held<Nested>(Decode(Encode(CustomEncodableValue(nested))));
  EXPECT_EQ(back.scalars().count(), std::int64_t{1} << 40);
  EXPECT_EQ(back.scalars().colour(), Colour::kBlue);
  ASSERT_NE(back.scalars().maybe_colour(), nullptr);
  EXPECT_EQ(*back.scalars().maybe_colour(), Colour::kNegative);
  // An empty but present nullable string must come back present, not as null.
  ASSERT_NE(back.scalars().maybe_text(), nullptr);  // present, though empty
  EXPECT_EQ(*back.scalars().maybe_text(), "");
  ASSERT_NE(back.parent(), nullptr);
  EXPECT_EQ(back.parent()->parent(), nullptr);
  ASSERT_NE(back.note(), nullptr);
  EXPECT_EQ(*back.note(), "later");
  // Unset nullable fields must decode as null pointers.
  const Scalars back_bare = Held<Scalars>(Decode(Encode(CustomEncodableValue(bare))));
  EXPECT_EQ(back_bare.maybe_flag(), nullptr);
  EXPECT_EQ(back_bare.maybe_float64s(), nullptr);
}

// After the copy, clearing the original's parent and replacing its scalars must leave the copy
// unchanged; assigning back then carries the null parent over.
TEST(GeneratedCode, CopiesOwnTheClassesTheyHold) {
  Nested original = FullNested();
  Nested copy = original;
  original.set_parent(nullptr);
  original.set_scalars(BareScalars());
  ASSERT_NE(copy.parent(), nullptr);
  EXPECT_EQ(copy.scalars().text(), "text");
  copy = original;
  EXPECT_EQ(copy.parent(), nullptr);
}

// Reads one value with the generated serializer; returns what it threw.
std::string ReadError(const Bytes& bytes) {
  vireo::ByteBufferStreamReader reader(bytes.data(), bytes.size());
  try {
    EveryCodecSerializer::GetInstance().ReadValue(&reader);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

// Each case starts with a generated class's type code; the expected text is the message of the
// standard exception thrown for a value of the wrong kind.
TEST(GeneratedCode, MalformedPayloadsThrowTheWrongKindErrors) {
  const std::uint8_t empty = EveryCodecSerializer::kEmptyType;
  const std::uint8_t nested = EveryCodecSerializer::kNestedType;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"payload not a list", {empty, 0x07, 0x00}, "bad variant access"},
      {"an empty list is an Empty", {empty, 0x0C, 0x00}, "(nothing thrown)"},
      // Nested needs its 9 leading positions; the two appended may be missing.
      {"list of 8", Bytes{nested, 0x0C, 0x08, 0, 0, 0, 0, 0, 0, 0, 0},
       "bad variant access"},
      {"a chain of type codes", Bytes(1 << 16, nested), "bad variant access"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadError(c.bytes), c.error) << c.name;
  }
}

// Starts from a valid list for a sparse Nested and spoils one position per case. A value of the
// wrong generated class fails its any_cast; a value of the wrong EncodableValue kind fails variant
// access.
TEST(GeneratedCode, ListElementsAndMapEntriesAreChecked) {
  EncodableList list = Nested(BareScalars(), {}, {}, {}, {}, {}).ToEncodableList();
  struct Case {
    const char* name;
    std::size_t position;
    EncodableValue value;
    const char* error;
  } cases[] = {
      {"position 0 another class", 0, CustomEncodableValue(Empty()),
       "Bad any_cast"},
      {"a list<Nested> element of another class", 3,
       EncodableList{EncodableValue(CustomEncodableValue(Empty()))},
       "Bad any_cast"},
      {"a null in list<string>", 4, EncodableList{EncodableValue()},
       "bad variant access"},
      {"a map key that is not an enum", 7,
       EncodableMap{{"k", EncodableList{}}}, "bad variant access"},
      {"an int64 list where list<int?> is expected", 7,
       EncodableMap{{0, std::vector<std::int64_t>{1}}}, "bad variant access"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so only one position is wrong at a time.
    EncodableList bad = list;
    bad[c.position] = c.value;
    std::string error = "(nothing thrown)";
    try {
      Nested::FromEncodableList(bad);
    } catch (const std::exception& thrown) {
      error = thrown.what();
    }
    EXPECT_EQ(error, c.error) << c.name;
  }
  // A narrow integer reads as an int, and null passes where it may.
  list[7] = EncodableMap{{0, EncodableList{EncodableValue(), 3}}};
  EXPECT_NO_THROW(Nested::FromEncodableList(list));
}

// Records the arguments of Everything in `seen` as one line, and gives each other method a fixed
// answer, so the test can check both the decoded arguments and the reply envelopes.
class EveryHost : public EveryHostApi {
 public:
  // Absent nullable arguments arrive as null pointers, and present ones point at the decoded
  // value.
  void Everything(bool flag, std::int64_t count, const std::string& text,
                  Colour colour, const Scalars& scalars, const Nested& nested,
                  const EncodableList& names, const EncodableMap& by_name,
                  const EncodableValue& anything, const std::string* maybe_text,
                  const Scalars* maybe_scalars, const std::int64_t* maybe_count,
                  const Colour* maybe_colour,
                  std::function<void(ErrorOr<Nested> reply)> result) override {
    seen = std::to_string(flag) + " " + std::to_string(count) + " " + text +
           " " + std::to_string(static_cast<int>(colour)) + " " +
           scalars.text() + " " + std::to_string(names.size()) + " " +
           std::to_string(by_name.size()) + " " +
           (anything.IsNull() ? "null" : "value") + " " +
           (maybe_text ? *maybe_text : "-") + " " +
           (maybe_scalars ? "scalars" : "-") + " " +
           (maybe_count ? std::to_string(*maybe_count) : "-") + " " +
           (maybe_colour ? "colour" : "-");
    // Replies with the Nested that was received, so its content can be checked in the answer.
    result(nested);
  }
  void Nothing(std::function<void(std::optional<VireoError> reply)> result)
      override {
    // Answers with an error, which the envelope carries as [code, message, details].
    result(VireoError("code", "message", 5));
  }
  void MaybeClass(
      std::function<void(ErrorOr<std::optional<Scalars>> reply)> result)
      override {
    result(std::optional<Scalars>());
  }
  void MaybeInt(std::function<void(ErrorOr<std::optional<std::int64_t>> reply)>
                    result) override {
    result(std::optional<std::int64_t>(9));
  }
  void FavouriteColour(std::function<void(ErrorOr<Colour> reply)> result)
      override {
    result(Colour::kGreen);
  }
  void List(std::function<void(ErrorOr<EncodableList> reply)> result)
      override {
    // The exception escapes the handler; the test expects the envelope ["list failed", "Error",
    // null] in its place.
    throw std::runtime_error("list failed");
    result(EncodableList{});
  }
  void RoundEmpty(const Empty& empty_value,
                  std::function<void(ErrorOr<Empty> reply)> result) override {
    result(empty_value);
  }

  std::string seen;
};

// Channels are this prefix plus the method's channel word; SetUp with a suffix adds "." and the
// suffix.
const std::string kChannel = "dev.vireo.hostapi.every.construct.EveryHostApi.";

// Thirteen arguments in parameter order: the enum as the int 7, null for anything, maybe_text and
// maybe_scalars, 3 for maybe_count and 1 for maybe_colour. Host reads them as "1 5 t 7 text 1 0
// null - - 3 colour".
EncodableList EverythingArguments() {
  return EncodableList{
      true, 5, "t", 7, CustomEncodableValue(FullScalars()),
      CustomEncodableValue(FullNested()), EncodableList{"x"}, EncodableMap{},
      EncodableValue(), EncodableValue(), EncodableValue(),
      std::int64_t{3}, 1};
}

TEST(GeneratedCode, HostApiChecksArgumentsInOrderAndAnswersInEnvelopes) {
  LoopbackMessenger messenger;
  EveryHost host;
  EveryHostApi::SetUp(&messenger, &host);

  // A successful answer is a one-element list holding the result.
  const EncodableValue answer =
      Decode(messenger.Call(kChannel + "everything", Encode(EverythingArguments())));
  EXPECT_EQ(host.seen, "1 5 t 7 text 1 0 null - - 3 colour");
  ASSERT_EQ(answer.Get<EncodableList>().size(), 1u);
  // The returned Nested is FullNested, whose names list holds "a" and "b".
  EXPECT_EQ(Held<Nested>(answer.Get<EncodableList>()[0]).names().size(), 2u);

  struct Case {
    const char* name;
    std::string channel;
    EncodableValue message;
    EncodableValue answer;
  } cases[] = {
      {"an error result", "nothing", EncodableValue(),
       EncodableList{"code", "message", 5}},
      {"an absent class result", "maybeClass", EncodableValue(),
       EncodableList{EncodableValue()}},
      {"an int result", "maybeInt", EncodableValue(),
       EncodableList{std::int64_t{9}}},
      {"an enum result", "favouriteColour", EncodableValue(),
       EncodableList{1}},
      {"a thrown exception", "list", EncodableValue(),
       EncodableList{"list failed", "Error", EncodableValue()}},
      {"message not a list", "everything", EncodableValue("x"),
       EncodableList{"bad variant access", "Error", EncodableValue()}},
      {"too few arguments", "everything", EncodableList{true},
       EncodableList{"invalid vector subscript", "Error", EncodableValue()}},
      {"null before a short list ends", "roundEmpty",
       EncodableList{EncodableValue()},
       EncodableList{"empty_value_arg unexpectedly null.", "Error",
                     EncodableValue()}},
      {"wrong class", "roundEmpty",
       EncodableList{CustomEncodableValue(BareScalars())},
       EncodableList{"Bad any_cast", "Error", EncodableValue()}},
  };
  // Each message goes to its channel, and the decoded answer is compared with the expected
  // envelope in full.
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(messenger.Call(kChannel + c.channel, Encode(c.message))),
              c.answer)
        << c.name;
  }
  // Every non-null position of `everything`, nulled in turn, names itself.
  const char* names[] = {"flag", "count", "text", "colour", "scalars",
                         "nested", "names", "by_name"};
  // The first eight positions are the required ones; position 8 is "any", which may hold null, so
  // the loop stops before it.
  for (std::size_t i = 0; i < 8; ++i) {
    EncodableList arguments = EverythingArguments();
    arguments[i] = EncodableValue();
    EXPECT_EQ(Decode(messenger.Call(kChannel + "everything", Encode(arguments))),
              EveryHostApi::WrapError(std::string(names[i]) +
                                      "_arg unexpectedly null."));
  }

  // SetUp with a null implementation removes the handlers it would otherwise install.
  EveryHostApi::SetUp(&messenger, nullptr);
  EXPECT_FALSE(messenger.HasHandler(kChannel + "everything"));
  EveryHostApi::SetUp(&messenger, &host, "x");
  EXPECT_TRUE(messenger.HasHandler(kChannel + "everything.x"));
}

TEST(GeneratedCode, ScriptApiDecodesAnswersAndErrorsAndNeverCrashes) {
  LoopbackMessenger messenger;
  const std::string channel =
      "dev.vireo.hostapi.every.construct.EveryScriptApi.";
  // The script side's answers, by channel.
  auto answer_with = [&](const std::string& method, Bytes answer) {
    messenger.SetMessageHandler(
        channel + method,
        [answer](const std::uint8_t*, std::size_t, vireo::BinaryReply reply) {
          reply(answer.data(), answer.size());
        });
  };
  EveryScriptApi api(&messenger);
  std::vector<std::string> seen;
  auto error_text = [](const VireoError& error) {
    return error.code() + "/" + error.message();
  };

  // An echo that answers what it was sent.
  messenger.SetMessageHandler(
      channel + "echo",
      [](const std::uint8_t* bytes, std::size_t size, vireo::BinaryReply reply) {
        const EncodableValue args = *EveryCodec().DecodeMessage(bytes, size);
        const Bytes answer =
            Encode(EncodableList{args.Get<EncodableList>()[0]});
        reply(answer.data(), answer.size());
      });
  const std::string note = "n";
  api.Echo(FullNested(), &note, [&](ErrorOr<Nested> reply) {
    seen.push_back(reply.has_error() ? error_text(reply.error())
                                     : *reply.value().note());
  });
  answer_with("count", Encode(EncodableList{7}));
  api.Count([&](ErrorOr<std::int64_t> reply) {
    seen.push_back(std::to_string(reply.value()));
  });
  answer_with("maybeColour", Encode(EncodableList{EncodableValue()}));
  api.MaybeColour(nullptr, [&](ErrorOr<std::optional<Colour>> reply) {
    seen.push_back(reply.value().has_value() ? "colour" : "absent");
  });
  // An error envelope whose message is null; error_text shows it as "bad/".
  answer_with("notify", Encode(EncodableList{"bad", EncodableValue(), 1}));
  api.Notify("x", [&](std::optional<VireoError> error) {
    seen.push_back(error ? error_text(*error) : "ok");
  });
  // The replies are expected in the order the calls were made.
  EXPECT_EQ(seen, (std::vector<std::string>{"later", "7", "absent", "bad/"}));

  // Answers that cannot be read are errors, never crashes.
  seen.clear();
  const std::uint8_t nested = EveryCodecSerializer::kNestedType;
  // An empty answer is a channel error; the other three decode but are not a readable answer, so
  // they are expected as invalid-answer.
  const Bytes bad_answers[] = {
      {},                                   // no handler's empty answer
      Encode("not an envelope"),            // a bare string
      Encode(EncodableList{"wrong kind"}),  // a string for an int
      {0x0C, 0x01, nested, 0x07, 0x00},     // a class payload not a list
  };
  for (const Bytes& answer : bad_answers) {
    answer_with("count", answer);
    api.Count([&](ErrorOr<std::int64_t> reply) {
      seen.push_back(reply.has_error() ? reply.error().code() : "value");
    });
  }
  // With the handler removed, the call is expected to report a channel error, the same code as the
  // empty answer.
  messenger.SetMessageHandler(channel + "count", nullptr);
  api.Count([&](ErrorOr<std::int64_t> reply) {
    seen.push_back(reply.has_error() ? reply.error().code() : "value");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"channel-error", "invalid-answer",
                                            "invalid-answer", "invalid-answer",
                                            "channel-error"}));
}

}  // namespace
}  // namespace hostapi_test::every
