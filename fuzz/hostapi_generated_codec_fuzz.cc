// Feeds arbitrary messages to the host API generated from
// sdk/generator/tests/every_construct.hostapi, whose arguments hold every
// type the schema language has. The first byte picks the method, the rest
// is the message. Every message must get exactly one answer: an envelope
// (a list of 1 or 3 values) when the codec can read the message, the
// channel's empty answer when it cannot; nothing may crash or leak. The
// same bytes are also read as the script side's answer to a call, which
// must end in a value or an error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "messaging/basic_message_channel.h"
#include "sdk/generator/tests/every_construct.h"
#include "sdk/generator/tests/loopback_messenger.h"

namespace {

using namespace hostapi_test::every;
using vireo::EncodableList;
using vireo::EncodableMap;
using vireo::EncodableValue;

// Answers every call at once: the fuzzer looks for crashes in the
// generated checks and envelopes, not in an implementation.
class Host : public EveryHostApi {
 public:
  void Everything(bool, std::int64_t, const std::string&, Colour,
                  const Scalars&, const Nested& nested, const EncodableList&,
                  const EncodableMap&, const EncodableValue&,
                  const std::string*, const Scalars*, const std::int64_t*,
                  const Colour*,
                  std::function<void(ErrorOr<Nested> reply)> result) override {
    result(nested);
  }
  void Nothing(std::function<void(std::optional<VireoError> reply)> result)
      override {
    result(std::nullopt);
  }
  void MaybeClass(std::function<void(ErrorOr<std::optional<Scalars>> reply)>
                      result) override {
    result(std::optional<Scalars>());
  }
  void MaybeInt(std::function<void(ErrorOr<std::optional<std::int64_t>> reply)>
                    result) override {
    result(std::optional<std::int64_t>());
  }
  void FavouriteColour(std::function<void(ErrorOr<Colour> reply)> result)
      override {
    result(Colour::kRed);
  }
  void List(std::function<void(ErrorOr<EncodableList> reply)> result)
      override {
    result(EncodableList{});
  }
  void RoundEmpty(const Empty& empty_value,
                  std::function<void(ErrorOr<Empty> reply)> result) override {
    result(empty_value);
  }
};

constexpr const char* kMethods[] = {"everything",      "nothing",
                                    "maybeClass",      "maybeInt",
                                    "favouriteColour", "list",
                                    "roundEmpty"};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  static hostapi_test::LoopbackMessenger* messenger = [] {
    auto* made = new hostapi_test::LoopbackMessenger();
    static Host host;
    EveryHostApi::SetUp(made, &host);
    return made;
  }();
  const std::string channel =
      std::string("dev.vireo.hostapi.every.construct.EveryHostApi.") +
      kMethods[data[0] % (sizeof(kMethods) / sizeof(kMethods[0]))];
  const std::vector<std::uint8_t> message(data + 1, data + size);

  // A message the codec cannot read raises from inside the channel layer
  // (the messenger's caller decides what to do with it); the generated
  // handler must never be the one that fails.
  int answers = 0;
  std::vector<std::uint8_t> answer;
  try {
    messenger->Send(channel, message.data(), message.size(),
                    [&](const std::uint8_t* bytes, std::size_t length) {
                      ++answers;
                      if (bytes != nullptr) answer.assign(bytes, bytes + length);
                    });
  } catch (const std::exception&) {
    return 0;
  }
  if (answers != 1) Fail("a message got no answer or more than one");
  // The channel's own empty answer to a message the codec could not read.
  if (answer.empty()) return 0;
  const auto decoded = EveryCodec().DecodeMessage(answer.data(), answer.size());
  const auto* envelope = decoded ? decoded->GetIf<EncodableList>() : nullptr;
  if (envelope == nullptr || (envelope->size() != 1 && envelope->size() != 3)) {
    Fail("an answer that is not an envelope");
  }

  // The same bytes as the script side's answer to a call.
  int replies = 0;
  messenger->SetMessageHandler(
      "dev.vireo.hostapi.every.construct.EveryScriptApi.echo",
      [&message](const std::uint8_t*, std::size_t, vireo::BinaryReply reply) {
        reply(message.data(), message.size());
      });
  EveryScriptApi(messenger).Echo(
      Nested(Scalars(false, 0, 0, "", {}, {}, {}, {}, {}, Colour::kRed, {}),
             {}, {}, {}, {}, {}),
      nullptr, [&replies](ErrorOr<Nested>) { ++replies; });
  if (replies != 1) Fail("a call's answer was not handed on exactly once");
  return 0;
}
