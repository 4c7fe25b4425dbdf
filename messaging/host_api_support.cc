/*
 * Builds the channel names, answer envelopes and answer decoding that the generated host and
 * script API classes share. ErrorEnvelope and the success envelopes make the lists a handler
 * replies with, and DecodeAnswer reads such a list back from the script side into an ErrorOr.
 * BindChannel registers a typed handler on a messenger.
 */
#include "messaging/host_api_support.h"

namespace vireo::host_api {

std::string ChannelName(std::string_view package, std::string_view api,
                        std::string_view method, std::string_view suffix) {
  // For example, ("pkg", "Api", "m", "") gives "dev.vireo.hostapi.pkg.Api.m", and suffix "2" gives
  // "dev.vireo.hostapi.pkg.Api.m.2".
  std::string name("dev.vireo.hostapi.");
  name += package;
  name += '.';
  name += api;
  name += '.';
  name += method;
  if (!suffix.empty()) {
    name += '.';
    name += suffix;
  }
  return name;
}

EncodableValue ErrorEnvelope(std::string_view error_text) {
  return EncodableList{EncodableValue(std::string(error_text)),
                       EncodableValue("Error"), EncodableValue()};
}

EncodableValue ErrorEnvelope(const VireoError& error) {
  return EncodableList{EncodableValue(error.code()),
                       EncodableValue(error.message()), error.details()};
}

EncodableValue VoidSuccessEnvelope() { return EncodableList{EncodableValue()}; }

// A null `value` yields [null], the same list as VoidSuccessEnvelope.
EncodableValue SuccessEnvelope(EncodableValue value) {
  EncodableList envelope;
  envelope.push_back(std::move(value));
  return envelope;
}

void BindChannel(BinaryMessenger* messenger, const std::string& name,
                 const MessageCodec<EncodableValue>& codec,
                 TypedMessageHandler<> handler) {
  BasicMessageChannel<> channel(messenger, name, &codec);
  channel.SetMessageHandler(handler);
}

ErrorOr<EncodableValue> DecodeAnswer(const MessageCodec<EncodableValue>& codec,
                                     std::string_view channel,
                                     const std::uint8_t* bytes,
                                     std::size_t size) {
  if (bytes == nullptr || size == 0) {
    return VireoError(kNoAnswerError,
                      "No answer on channel " + std::string(channel) + ".");
  }
  try {
    // A codec that yields no value leaves `envelope` null, so the answer falls through to
    // kInvalidAnswerError.
    const auto decoded = codec.DecodeMessage(bytes, size);
    const EncodableList* envelope =
        decoded ? decoded->GetIf<EncodableList>() : nullptr;
    // The list length alone picks the case: 1 is a success and 3 is an error; any other length,
    // such as 2, is not an envelope.
    if (envelope != nullptr && envelope->size() == 1) {
      return EncodableValue((*envelope)[0]);
    }
    if (envelope != nullptr && envelope->size() == 3) {
      // The message may be null; the code must be a text.
      const auto* message = (*envelope)[1].GetIf<std::string>();
      return VireoError((*envelope)[0].Get<std::string>(),
                        message != nullptr ? *message : std::string(),
                        (*envelope)[2]);
    }
    return VireoError(kInvalidAnswerError,
                      "The answer on channel " + std::string(channel) +
                          " is not an envelope.");
  } catch (const std::exception& error) {
    // A standard exception raised while decoding or reading the list ends here, with its text as
    // the message.
    return VireoError(kInvalidAnswerError, error.what());
  }
}

}  // namespace vireo::host_api
